// The counter access code, asked for on the terminal.
#pragma once

#include <string>

namespace pmctl {

// Asks for the access code on the controlling terminal (/dev/tty, not standard output) with
// echo off, and restores the terminal afterwards, also when Ctrl-C ends the entry. False with
// *error set when there is no terminal, or nothing was entered.
bool PromptAccessCode(std::string* code, std::string* error);

// Overwrites the text's characters before it is dropped.
void Forget(std::string* secret);

}  // namespace pmctl
