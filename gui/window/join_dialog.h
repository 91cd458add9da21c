#pragma once
// "Join from a tablet": the lyrics page's address as a QR code and as text.
// It always opens on the plain address, which only shows the page. The
// address with the remote-control token, which lets whoever scans it play,
// stop and mix the show, appears only while the performer has asked for it
// with "Show remote-control code", and goes again with "Hide…" or when the
// dialog closes. Nothing here is logged: the token must never reach the log.
//
// Thread: GUI thread only.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace tolvo {

class QrCodeView;

struct JoinAddresses {
    std::string plain;       // "" while the lyrics server is not running
    std::string with_token;  // "" while no remote-control token is set
    std::string by_name;     // the announced .local address, "" while none
};

class JoinDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* SHOW_REMOTE = "Show remote-control code";
    static constexpr const char* HIDE_REMOTE = "Hide remote-control code";

    explicit JoinDialog(QWidget* parent = nullptr);

    // New addresses (the server may have moved, the token changed); the
    // dialog goes back to the plain address.
    void set_addresses(const JoinAddresses& addresses);

    bool showing_remote_code() const { return remote_shown_; }
    void show_remote_code(bool on);

    QrCodeView* code = nullptr;
    QLabel* lbl_address = nullptr;
    QLabel* lbl_by_name = nullptr;
    QLabel* lbl_remote_warning = nullptr;
    QPushButton* btn_remote = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void show_current();

    JoinAddresses addresses_;
    bool remote_shown_ = false;
};

}  // namespace tolvo
