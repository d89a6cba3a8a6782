// PROVISIONAL stand-in until the real registration records land.
#include "lib/Trap/CTrapFrame.h"

CTrapFrame::CTrapFrame(const char*) {}
CTrapFrame::CTrapFrame(const char*, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {}
CTrapFrame::CTrapFrame(TgTrapCallback, std::uintptr_t, std::uintptr_t) {}
CTrapFrame::~CTrapFrame() {}
void CTrapFrame::Remove() {}
