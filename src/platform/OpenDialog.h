#pragma once
// TOpenDialog: the file-open dialog. No filter, title or initial folder of its own; one file at
// a time; from the second use on it opens with the previously chosen path filled in.

#include <QString>

class QWidget;

namespace kestrova {

class TOpenDialog {
public:
    // Shows the dialog; true when the user chose a file, whose full path is then FileName().
    bool Execute(QWidget* owner);
    QString FileName() const { return fileName_; }

private:
    QString fileName_;
};

}  // namespace kestrova
