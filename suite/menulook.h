// The look of kelmenu's screens: the suite's frame and title, settings shown
// as a label and a value, and one-line messages on row 25.
#pragma once
#include <string>

#include "core/state.h"

namespace kx {

constexpr int SUITELABELCOL = 8;

// Clears the screen and draws the frame, the suite's title and a heading
// at row 5.
void drawsuitescreen(State& st, const std::string& heading);
// A label in the normal colours and its value in the count colours.
void showsetting(State& st, int row, const std::string& label, const std::string& value);
// A value cut to what fits after the labels: its end, where a path says most.
std::string shownvalue(const std::string& value);
// A message centred on row 25, cut to the line.
void suitemessage(State& st, const std::string& text);

}  // namespace kx
