#pragma once
// Every dialog the window can raise, behind one overridable object: message
// boxes, the file chooser, the output picker and the browser. The window
// never opens a modal dialog by itself, so tests (and any caller that must
// not block) substitute their own answers and read what would have been shown.
//
// Thread: GUI thread only.

#include <QString>
#include <QStringList>
#include <optional>

class QUrl;
class QWidget;

namespace tolvo {

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    // `rich_text` may carry simple HTML.
    virtual void about(QWidget* parent, const QString& title, const QString& rich_text);

    // The chosen file, or an empty string when the user cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

    // Every chosen file; empty when the user cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter);

    // A line of text, or nothing when the user cancelled.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& text = QString());

    // One of `items` (not editable), or nothing when the user cancelled.
    virtual std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                            const QStringList& items, int current);

    // A yes/no question; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text);

    // Shows a file in the desktop's file manager.
    virtual void reveal_file(const QString& path);

    // The checked names in list order, or nothing when the user cancelled.
    virtual std::optional<QStringList> pick_outputs(QWidget* parent, const QString& title,
                                                    const QStringList& outputs, const QStringList& checked);

    // Opens an address in the system's web browser.
    virtual void open_url(const QUrl& url);
};

}  // namespace tolvo
