#include "gui/widgets/outside_text.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace tolvo {

namespace {

// Draws the label's own text cut to its width. QLabel itself has no elision,
// and a plain QLabel's minimum width is its whole text.
class ElideOnPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        if (auto* label = qobject_cast<QLabel*>(watched)) return paint_label(label);
        return false;
    }

private:
    static void set_tooltip(QWidget* w, const QString& full, const QString& shown) {
        // The tooltip says what the "…" hides; a tooltip someone else set
        // (the SoundFont's full path) stays.
        const bool ours = w->property("tolvo_elided_tooltip").toBool();
        if (shown != full) {
            if (w->toolTip().isEmpty() || ours) {
                w->setToolTip(full);
                w->setProperty("tolvo_elided_tooltip", true);
            }
        } else if (ours) {
            w->setToolTip(QString());
            w->setProperty("tolvo_elided_tooltip", false);
        }
    }

    static bool paint_label(QLabel* label) {
        QPainter p(label);
        const QRect area = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const QString full = label->text();
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, area.width());
        label->style()->drawItemText(&p, area, static_cast<int>(label->alignment()), label->palette(),
                                     label->isEnabled(), shown, label->foregroundRole());
        set_tooltip(label, full, shown);
        return true;
    }
};

ElideOnPaint* filter_for(QWidget* w) {
    if (auto* existing = w->findChild<ElideOnPaint*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new ElideOnPaint(w);
}

}  // namespace

void show_outside_text(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // Ignored: the text's width asks the layout for nothing, so the window
    // keeps its size whatever arrives.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    label->setMinimumWidth(0);
    label->installEventFilter(filter_for(label));
}

}  // namespace tolvo
