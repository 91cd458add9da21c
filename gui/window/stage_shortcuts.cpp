#include "gui/window/stage_shortcuts.h"

#include <QShortcut>
#include <QStringList>
#include <QWidget>

namespace tolvo {

StageShortcuts::StageShortcuts(QWidget* window, std::vector<Action> actions)
    : QObject(window), actions_(std::move(actions)) {
    for (const Action& action : actions_) {
        for (const QKeySequence& key : action.keys) {
            auto* shortcut = new QShortcut(key, window);
            // Application-wide: a shortcut of the window's own context would
            // lose the key to whatever child has the focus and uses it
            // (a list pages on Page Down, a button clicks on Space).
            shortcut->setContext(Qt::ApplicationShortcut);
            // Held down, a pedal repeats its key; one press is one action.
            shortcut->setAutoRepeat(false);
            connect(shortcut, &QShortcut::activated, this, [run = action.run] { run(); });
            shortcuts_.push_back(shortcut);
        }
    }
}

QString StageShortcuts::help_text() const {
    QString rows;
    for (const Action& action : actions_) {
        QStringList keys;
        for (const QKeySequence& key : action.keys) keys << key.toString(QKeySequence::NativeText).toHtmlEscaped();
        rows += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>")
                    .arg(action.name.toHtmlEscaped(), keys.join(QStringLiteral(", ")));
    }
    return QStringLiteral("<p>These keys work wherever the focus is in the window.</p>"
                          "<table cellspacing=\"6\">%1</table>")
        .arg(rows);
}

QShortcut* StageShortcuts::shortcut_for(const QKeySequence& key) const {
    for (QShortcut* s : shortcuts_)
        if (s->key() == key) return s;
    return nullptr;
}

}  // namespace tolvo
