#include "platform/system_error_text.h"

#include <cstdio>
#include <cstring>

std::string SystemErrorText(int code) {
  // strerrordesc_np, unlike strerror, tells an unknown code apart and is
  // safe to call from any thread.
  if (const char* text = strerrordesc_np(code)) return text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown system error %lu (0x%08x)\n",
                static_cast<unsigned long>(static_cast<unsigned>(code)), static_cast<unsigned>(code));
  return buffer;
}
