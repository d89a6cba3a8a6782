/*
 * Fills one buffer per read, with the bytes placed so that memory and file offsets match within a
 * page. Read makes sure of the memory, caps the request and leaves the outcome in filled,
 * readError and readErrorNumber; Bytes then points at the data.
 */
#include "wave/CRead.h"

#include <algorithm>
#include <cstdint>

#include "lib/Thread/CSem.h"
#include "lib/Trap/CTrapFrame.h"

ULONG PageMatchedOffset(const void* base, std::uint64_t position) {
  constexpr ULONG kPage = PLATFORM_PAGE_SIZE;
  const auto address = reinterpret_cast<std::uintptr_t>(base);
  // With 4096-byte pages, position 5000 and a base 16 bytes into its page give (904 + 4096 - 16) %
  // 4096 = 888; adding kPage keeps the unsigned difference from wrapping.
  return static_cast<ULONG>((position % kPage + kPage - address % kPage) % kPage);
}

CRead::CRead(ULONG bytes) : m_size(bytes != 0 ? bytes : 1), m_bytes(m_size) {
  DosCreateMutexSem(nullptr, &m_mutex, 0, false);
}

CRead::~CRead() {
  if (m_mutex != 0) DosCloseMutexSem(m_mutex);
}

void CRead::FitFrames(ULONG blockAlign) {
  if (blockAlign == 0) return;
  // Rounds from m_size, not m_bytes, so a second call does not shrink further: 1000 bytes at
  // blockAlign 6 give 996.
  m_bytes = std::max(blockAlign, m_size - m_size % blockAlign);
}

void CRead::Allocate() {
  if (GetSize() < m_bytes + PLATFORM_PAGE_SIZE) SetSize(m_bytes + PLATFORM_PAGE_SIZE);
}

char* CRead::Bytes() {
  // Registered under the conversion's old name, which trap reports show.
  CTrapFrame tf("PSZ");
  return GetData() + m_start;
}

void CRead::Read(HFILE handle, std::uint64_t remaining) {
  CTrapFrame tf("CRead::Read");
  Allocate();
  LockedRead(handle, static_cast<ULONG>(std::min<std::uint64_t>(m_bytes, remaining)));
}

void CRead::LockedRead(HFILE handle, ULONG n) {
  try {
    CSem lock(&m_mutex, SEM_INDEFINITE_WAIT);
    std::uint64_t position = 0;
    if (m_cursor != nullptr)
      position = *m_cursor;
    else
      DosSetFilePtr(handle, 0, FILE_CURRENT, &position);
    m_start = PageMatchedOffset(GetData(), position);
    const ULONG ahead = m_ahead != nullptr ? m_ahead->Take(GetData() + m_start, n) : 0;
    ULONG got = 0;
    // The file's bytes go behind those read ahead, within the same n.
    readError = DosRead(handle, GetData() + m_start + ahead, n - ahead, &got);
    got += ahead;
    readErrorNumber = readError != NO_ERROR ? PlatformFileErrorNumber() : 0;
    filled = readError == NO_ERROR ? got : 0;
    if (m_cursor != nullptr) *m_cursor = position + got;
  } catch (ULONG code) {
    // The mutex could not be had: the read counts as failed.
    readError = code != NO_ERROR ? code : ERROR_READ_FAULT;
    readErrorNumber = 0;
    filled = 0;
  }
}
