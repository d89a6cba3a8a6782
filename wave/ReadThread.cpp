#include "wave/ReadThread.h"

#include "lib/Thread/TgCleanup.h"
#include "lib/Thread/TgThread.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

void KeepsTheList(ULONG, std::uintptr_t, std::uintptr_t) {}

}  // namespace

void ReadThread(std::uintptr_t sourceHandle, std::uintptr_t next, std::uintptr_t remaining, std::uintptr_t buffers,
                std::uintptr_t ready, std::uintptr_t go) {
  CTrapFrame trap("ReadThread");
  // An entry that stays in the reader's clean-up list while the reader runs.
  // Each read's mutex guard then enters and leaves a list that exists; without
  // it the list would be made and freed with every read, and freeing its page in
  // a process of two threads also interrupts the copying thread to flush its
  // address translations.
  const CCleanup keepsTheList(&KeepsTheList, 0, 0);
  const auto handle = static_cast<HFILE>(sourceHandle);
  const auto& nextIndex = *reinterpret_cast<const ULONG*>(next);
  const auto& remainingBytes = *reinterpret_cast<const std::uint64_t*>(remaining);
  CRead* const buffer = reinterpret_cast<CRead*>(buffers);
  for (;;) {
    buffer[nextIndex].Read(handle, remainingBytes);
    DosResetEventSem(static_cast<HEV>(go), nullptr);
    DosPostEventSem(static_cast<HEV>(ready));
    DosWaitEventSem(static_cast<HEV>(go), SEM_INDEFINITE_WAIT);  // ended here from outside
  }
}

CHandOverEvents::CHandOverEvents() {
  if (DosCreateEventSem(nullptr, &m_ready, 0, false) != NO_ERROR) m_ready = 0;
  if (DosCreateEventSem(nullptr, &m_go, 0, true) != NO_ERROR) m_go = 0;
}

CHandOverEvents::~CHandOverEvents() {
  if (m_go != 0) DosCloseEventSem(m_go);
  if (m_ready != 0) DosCloseEventSem(m_ready);
}

CReaderThread::CReaderThread(HFILE source, ULONG& next, std::uint64_t& remaining, CRead (&buffers)[2],
                             const CHandOverEvents& events) {
  if (!events.Valid()) return;
  m_thread = TgCreateThread(&m_tid, ReadThread, kStackSize, static_cast<std::uintptr_t>(source),
                            reinterpret_cast<std::uintptr_t>(&next), reinterpret_cast<std::uintptr_t>(&remaining),
                            reinterpret_cast<std::uintptr_t>(&buffers[0]), events.Ready(), events.Go());
}

CReaderThread::~CReaderThread() {
  if (m_thread != 0) TgKillThread(m_thread, -1);
}

CServingReader::CServingReader(HFILE source, SHandOver& handOver, CRead (&buffers)[2])
    : m_source(source), m_thread(source, handOver.next, handOver.remaining, buffers, m_events) {}

void CServingReader::StartCopy() {
  if (m_first) {
    m_first = false;
    return;
  }
  DosResetEventSem(m_events.Ready(), nullptr);
  DosPostEventSem(m_events.Go());
}
