#include "Commands.h"

#include <QString>
#include <exception>
#include <new>

#include "Dialogs.h"
#include "RunTimeError.h"

namespace kestrova {
namespace {

int running = 0;
std::function<void()> idleHandler;

}  // namespace

void RunCommand(const std::function<void()>& command) {
    ++running;
    try {
        command();
    } catch (const RunTimeError& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        ShowErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    }
    --running;
    if (running == 0 && idleHandler) idleHandler();
}

int RunningCommands() { return running; }

void SetCommandsIdleHandler(std::function<void()> handler) { idleHandler = std::move(handler); }

}  // namespace kestrova
