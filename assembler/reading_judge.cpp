#include "reading_judge.h"

// Placeholder until the judge weighs: every reading stands.
void judge_start(ReadingJudge& judge, CodePage& page, Charset* charset, const char* kind)
{
    judge.page = &page;
    judge.charset = charset;
    judge.kind = kind;
}

void judge_weigh(ReadingJudge&, const char*, std::size_t, const char*, long) {}

bool judge_stops(ReadingJudge&)
{
    return false;
}
