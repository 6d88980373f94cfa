#pragma once
// The desktop services the screens use, each behind a small interface so screen tests run
// offscreen with fakes: the clipboard, the URL launcher, the file open and save dialogs, and
// haptics (nothing on a desktop). The defaults are the Qt implementations.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorvane {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Opens the address in the user's browser (or its handler); false when nothing opened it.
    virtual bool open(const QUrl &url) = 0;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or nothing when the user cancelled. `extensions` without dots ("yaml").
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) = 0;
    // Where to save, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) = 0;
};

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void lightImpact() { }
    virtual void heavyImpact() { }
};

class PlatformServices {
public:
    static PlatformServices &instance();

    Clipboard &clipboard() { return *_clipboard; }
    UrlLauncher &urlLauncher() { return *_urlLauncher; }
    FileDialogs &fileDialogs() { return *_fileDialogs; }
    Haptics &haptics() { return *_haptics; }

    // Replaces one service (tests); nullptr puts the Qt implementation back.
    void setClipboard(std::shared_ptr<Clipboard> clipboard);
    void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher);
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs);
    void setHaptics(std::shared_ptr<Haptics> haptics);

private:
    PlatformServices();
    std::shared_ptr<Clipboard> _clipboard;
    std::shared_ptr<UrlLauncher> _urlLauncher;
    std::shared_ptr<FileDialogs> _fileDialogs;
    std::shared_ptr<Haptics> _haptics;
};

} // namespace quorvane
