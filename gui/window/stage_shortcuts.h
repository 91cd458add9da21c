#pragma once
// The stage keys: every transport action of the player has keys that work
// whatever widget of the program has the focus (a focused list, slider or
// combo does not take them), among them the keys page-turner pedals send
// (Page Down, Page Up, Space). Text fields still take the keys they type.
// The Help menu shows the same table the keys are made from.
//
// Thread: GUI thread only.

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QShortcut;
class QWidget;

namespace tolvo {

class StageShortcuts : public QObject {
    Q_OBJECT

public:
    struct Action {
        QString name;                 // as the Help lists it
        QList<QKeySequence> keys;     // the first is the one the Help names first
        std::function<void()> run;
    };

    // Makes one application-wide shortcut per key of every action, owned by
    // `window`.
    StageShortcuts(QWidget* window, std::vector<Action> actions);

    // The table for the Help: one row per action with its keys.
    QString help_text() const;
    const std::vector<Action>& actions() const { return actions_; }
    // The shortcut that carries `key`, or null.
    QShortcut* shortcut_for(const QKeySequence& key) const;

private:
    std::vector<Action> actions_;
    std::vector<QShortcut*> shortcuts_;
};

}  // namespace tolvo
