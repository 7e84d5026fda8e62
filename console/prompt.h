// Recognising the console's prompts: the whole of what the tool reacts to on the console.
#pragma once

#include <cstdint>

#include "dialogue/dialogue.h"

// Looks for the rows of the prompt table, in table order, in the zero-terminated text of the
// window's first fill bytes. On a match the window is emptied (fill becomes 0).
prompt_kind recognize_prompt(const char* receive_window, std::int32_t& fill);
