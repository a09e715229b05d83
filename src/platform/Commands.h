#pragma once
// Running commands. Every command that the user starts (a button click, a menu choice) runs
// through RunCommand: an error raised inside it ends that command and shows in the
// application's error box, and no exception ever crosses Qt's event loop. A command started
// while another is yielding runs to its end inside that yield; an error there ends only the
// inner command.

#include <functional>

namespace kestrova {

void RunCommand(const std::function<void()>& command);

// The number of commands running now (nested ones included).
int RunningCommands();

// Called each time the last running command returns (the window closes then if a close was
// asked for meanwhile).
void SetCommandsIdleHandler(std::function<void()> handler);

}  // namespace kestrova
