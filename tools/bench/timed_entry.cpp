// The benchmark's image starts here, and prints when. The probe kernel prints when it was reached, so the printing
// counts against the stub.

#include "board.h"
#include "image_loader/entry.h"

extern "C" quarn::EFI_STATUS timed_entry(quarn::EFI_HANDLE image_handle, quarn::EFI_SYSTEM_TABLE* system_table) {
  board::print("\nStub entered at tick ", board::ticks(), "\n");
  return quarn::compressed_image_entry(image_handle, system_table);
}
