/*
 * A modal checklist dialog: the constructor adds one checkable row per offered name, ticked when
 * `checked` contains it, and OK or Cancel end it through accept or reject; get_selected then reads
 * the ticks back.
 */
#include "gui/devices/multi_output_picker.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace tolvo {

MultiOutputPicker::MultiOutputPicker(QWidget* parent, const QString& title, const QStringList& outputs,
                                     const QStringList& checked)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    resize(420, 360);

    lst_outputs = new QListWidget(this);
    for (const QString& name : outputs) {
        auto* item = new QListWidgetItem(name, lst_outputs);
        // The item's existing flags are kept and only the checkbox is added.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lst_outputs);
    layout->addWidget(buttons);
}

QStringList MultiOutputPicker::get_selected() const {
    QStringList selected;
    // Rows are read by their tick, not by selection, so a highlighted but unticked row is not
    // returned.
    for (int row = 0; row < lst_outputs->count(); ++row) {
        const QListWidgetItem* item = lst_outputs->item(row);
        if (item->checkState() == Qt::Checked) {
            selected << item->text();
        }
    }
    return selected;
}

}  // namespace tolvo
