#pragma once
// Modal dialog for choosing several MIDI outputs at once. It offers exactly
// the names it is given; a remembered choice naming a port that has since
// gone away is simply not shown.
//
// Thread: GUI thread only.

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace tolvo {

class MultiOutputPicker : public QDialog {
    Q_OBJECT

public:
    MultiOutputPicker(QWidget* parent, const QString& title, const QStringList& outputs,
                      const QStringList& checked);

    // Checked names in list order.
    QStringList get_selected() const;

private:
    QListWidget* lst_outputs = nullptr;
};

}  // namespace tolvo
