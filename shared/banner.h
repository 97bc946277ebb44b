// The three-line box with a program's title that both programs print first.
#pragma once

void print_banner(const char* title);
