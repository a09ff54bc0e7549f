// The three messages the plug-in sends to its host. Each is built on the
// sender's stack and passed to SendService only when the host has handed it over.
#ifndef VELTRAP_HOST_SERVICES_H
#define VELTRAP_HOST_SERVICES_H

#include <cstdint>

namespace veltrap {

// Reads "PrioWhitelist" from the host: 1 only when the host answered 0 with
// the buffer holding "1" and a NUL, else 0.
int read_prio_setting();

// Stores prio_whitelist at the host as "PrioWhitelist", "1" or "0".
void write_prio_setting();

// Reports a checked message: the low 16 bits of msgId and its bad addresses.
void send_report(std::uint32_t msgId, const char* badList);

}  // namespace veltrap

#endif
