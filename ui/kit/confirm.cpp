#include "ui/kit/confirm.h"

namespace vh {

namespace {
ConfirmHandler g_handler;
}

const ConfirmHandler& confirm_handler() { return g_handler; }

void set_confirm_handler(ConfirmHandler handler) { g_handler = std::move(handler); }

void run_with_confirm(const std::string& message, std::function<void()> action, bool undoable) {
    if (g_handler) {
        g_handler(message, std::move(action), undoable);
        return;
    }
    if (action) action();
}

}  // namespace vh
