// The console text layer over the video buffer: a current text window, a
// current attribute and a cursor, with clear, clear to end of line, insert
// and delete line, and writing at the cursor (CR, LF, BS and BEL acted on).
// Windows are given counted from 1 and kept counted from 0.
#pragma once

#include <cstdint>
#include <string_view>

struct ConsoleState {
  uint8_t left, top, right, bottom;  // window corners, counted from 0
  uint8_t curX, curY;                // cursor, window-relative from 1
  uint8_t attr;                      // current attribute
};
extern ConsoleState Console;

// Whole screen, attribute 7, cursor at the top left.
void ConsoleReset();
// Sets the window (corners counted from 1); ignored when not on the screen or
// empty. The cursor goes to the window's top left.
void ConsoleWindow(int x1, int y1, int x2, int y2);
void ConsoleClrScr();
void ConsoleClrEol();
void ConsoleInsLine();
void ConsoleDelLine();
// Moves the cursor within the window; a position outside it is ignored.
void ConsoleGotoXY(int x, int y);
int ConsoleWhereX();
int ConsoleWhereY();
// Writes at the cursor with the current attribute.
void ConsoleWrite(std::string_view s);
void ConsoleWriteChar(char c);
// Ends the line: CR LF.
void ConsoleWriteLn(std::string_view s = {});
// ConsoleGotoXY, then ConsoleWrite.
void ConsoleWriteAt(int x, int y, std::string_view s);
// The foreground of the current attribute (its low four bits) becomes
// colour, the background kept; a colour above 15 is its low four bits with
// blink, any other clears blink.
void ConsoleTextColor(int colour);
// The background of the current attribute (bits 4-6) becomes colour's low
// three bits; the foreground and blink are kept.
void ConsoleTextBackground(int colour);
void ConsoleSetAttr(uint8_t attr);
