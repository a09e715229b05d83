#pragma once
// Where the insight window meets the desktop: the file-save dialog of its exports, the choice of
// log files and folders, its message box and the question for a store's password. Each goes through a replaceable function so that
// tests drive the window headless and see what it would have shown.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace kestrova::insight {

struct InsightSeams {
    // Save dialog: the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* owner, const QString& caption,
                                         const QString& suggestedName, const QString& filter)>
        saveFile;
    // Open dialog for several log files; empty when cancelled.
    std::function<QStringList(QWidget* owner, const QString& caption)> openFiles;
    // Folder dialog; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* owner, const QString& caption)> chooseFolder;
    // An information box with one OK button.
    std::function<void(QWidget* owner, const QString& text)> showMessage;
    // A box with a list of lines (one per imported source, say), as text, and one OK button.
    std::function<void(QWidget* owner, const QString& title, const QString& text, const QStringList& lines)>
        showList;
    // The password of the ClickHouse history at `address` (shown without one), asked where the
    // desktop keeps none; nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* owner, const QString& address)> askPassword;
};

// The open dialog's filter: IIS logs and the archives and compressed logs reading opens.
QString LogFilesFilter();

InsightSeams& WindowSeams();
void RestoreDefaultWindowSeams();

}  // namespace kestrova::insight
