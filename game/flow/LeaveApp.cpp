/*
 * Makes leave callable by name, so a control can quit the engine.
 */
#include "game/flow/LeaveApp.h"

#include "platform/engine/Engine.h"

void LeaveApp::describe(kip::Describe& d) { d.operation("leave", &LeaveApp::leave); }

void LeaveApp::leave() { engine().quit(); }
