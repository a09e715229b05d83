#include "OpenDialog.h"

#include <QFileInfo>

#include "Seams.h"

namespace kestrova {

bool TOpenDialog::Execute(QWidget* owner) {
    const std::optional<QString> chosen = Seams().chooseFile(owner, fileName_);
    if (!chosen) return false;
    // The full path, as the user chose it (a relative answer is made absolute, not resolved).
    fileName_ = QFileInfo(*chosen).absoluteFilePath();
    return true;
}

}  // namespace kestrova
