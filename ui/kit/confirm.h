// The process-wide question asked before something is removed that cannot be taken back
// lightly. The main window installs it; panels of every subsystem ask through it.
#pragma once

#include <functional>
#include <string>

namespace vh {

using ConfirmHandler = std::function<void(const std::string& message, std::function<void()> action, bool undoable)>;

// The handler; empty until the main window sets it.
const ConfirmHandler& confirm_handler();
void set_confirm_handler(ConfirmHandler handler);
// Hands the question to the handler, or with none runs the action at once.
void run_with_confirm(const std::string& message, std::function<void()> action, bool undoable);

}  // namespace vh
