// Frames and the stack of pop-up windows: opening one saves what it covers
// and draws its frame and title, closing it puts the screen, the window, the
// cursor and the attribute back. The pop-up underneath shows a dimmed title.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

struct FrameSet {
  uint8_t c[8];  // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right
};
// The frame pieces of the display's code page, chosen by InitFrameChars at
// start-up (and again by a caller that switches the code page); read-only
// everywhere else.
extern const FrameSet& FrameChars;

struct WindowState {
  uint8_t left, top, right, bottom;  // window corners, counted from 0
  uint8_t curX, curY;                // cursor, window-relative from 1
  uint8_t attr;                      // current attribute
};

void InitFrameChars();
void InitPopups();
// Pop-ups open now (0 when none).
int PopupDepth();

void PokeWindowString(int x, int y, std::string_view s, uint8_t attr);
void PokeWindowRun(int x, int y, int count, uint8_t ch, uint8_t attr);
int WindowAreaSize();
void SaveWindowArea(uint8_t* block);
void RestoreWindowArea(const uint8_t* block);
void SaveWindowState(WindowState& state);
void RestoreWindowState(const WindowState& state);
void DrawFrame(std::string_view title, const FrameSet& fc, uint8_t titleAttr, uint8_t frameAttr);
void ExpandWindow();
void OpenPopup(int x1, int y1, int x2, int y2, std::string_view title, uint8_t titleAttr,
               uint8_t frameAttr);
void ClosePopup();
void RedrawTopFrame(bool active);
void ScrollWindowUp(int row);
