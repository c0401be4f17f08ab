/*
 * Forwards the class's checksum to the shared CRC-32 routine.
 */
#include "outside/utils/crc.h"

#include "formats/checksum/crc32.h"

uint32_t CrcC::MakeCRC(const void* data, unsigned long length) { return formats::Crc32(data, length); }
