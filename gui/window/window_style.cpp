/*
 * Applies only behaviour flags to a given table and leaves its colours and style sheet alone; rows
 * that do not fit get no scroll bar.
 */
#include "gui/window/window_style.h"

#include <QHeaderView>
#include <QTableWidget>

namespace tolvo {

void make_display_only(QTableWidget* table) {
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace tolvo
