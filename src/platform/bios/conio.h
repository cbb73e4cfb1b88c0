// The console library: text modes, cursor, colours and keys, as a DOS compiler's conio
// gave them. Positions count from 1, column first.
#pragma once
#include <cstdint>

inline constexpr int C80 = 3;       // 80x25 colour text
inline constexpr int C4350 = 64;    // 80x50 text: the 8x8 ROM font on 400 lines
inline constexpr int BLINK = 128;
inline constexpr int NOCURSOR = 0, SOLIDCURSOR = 1, NORMALCURSOR = 2;

void con_textmode(int mode);
void con_clrscr();
void con_gotoxy(int x, int y);
int con_wherex();
int con_wherey();
void con_textcolor(int colour);      // low 4 bits and the blink bit 7
void con_textbackground(int colour); // low 3 bits
void con_cputs(const char* text);    // at the cursor in the current colours; no scroll past the window end
void con_putch(int c);
void con_setcursortype(int type);
void con_directvideo(int on);        // 0: text goes through the video BIOS
int con_kbhit();                     // 1 when a key waits in the BIOS buffer
int con_getch();                     // the next key, without echo; extended keys as 0 then the scan code
void con_delay(unsigned delay_ms);
