#pragma once
// Paints a QR code big and sharp enough to be scanned off a laptop screen
// across a stage: whole pixels per module, dark on white whatever the theme,
// with the quiet zone scanners need around it.
//
// Thread: GUI thread only.

#include <QWidget>
#include <optional>
#include <string>

#include "server/qr_matrix.h"

namespace tolvo {

class QrCodeView : public QWidget {
    Q_OBJECT

public:
    // Below this a phone camera a metre or two away starts to miss modules.
    static constexpr int MIN_MODULE_PX = 6;
    static constexpr int PREFERRED_MODULE_PX = 8;

    explicit QrCodeView(QWidget* parent = nullptr);

    // Shows the code of `text` ("" shows nothing). False, and no code, when
    // the text cannot be encoded.
    bool set_text(const std::string& text);
    bool has_code() const { return matrix_.has_value(); }

    // Pixels per module at the current size; 0 without a code.
    int module_px() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int modules_with_quiet_zone() const;

    std::optional<QrMatrix> matrix_;
};

}  // namespace tolvo
