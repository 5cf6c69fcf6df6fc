/*
 * Builds a seed table from the firmware's generator, a stored variable and an earlier table, and
 * installs it in the earlier one's place. rng_seed_table_publish finds out which sources exist and
 * how large they are, publish allocates for the sum, and fill_and_install appends the bytes, each
 * part starting at the end that `seed_length` marks. An earlier table is wiped and freed only
 * after the new one is installed, because until then it is still the one in force.
 */
#include "boot_inputs/rng_seed.h"

#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "uefi/rng.h"

namespace quarn {
namespace {

constexpr size_t generator_seed_size = 32;
constexpr size_t previous_seed_max_size = 512;
constexpr CHAR16 variable_name[] = u"RandomSeed";

// What there is to be had. A size of 0 means that the source adds nothing.
struct seed_sources {
  EFI_RNG_PROTOCOL* generator = nullptr;
  size_t variable_size = 0;
  rng_seed_table* previous = nullptr;
  size_t previous_size = 0;
};

// Asking with no buffer and size 0 makes the firmware report the size it needs; if there is no
// variable, the size stays 0.
size_t probe_variable_size() {
  size_t size = 0;
  (void)runtime_services().GetVariable(variable_name, &RNG_SEED_TABLE_GUID, nullptr, &size, nullptr);
  return size;
}

// On overflow all ones, which no firmware grants.
size_t table_size_for(const seed_sources& sources) {
  const size_t generated = sources.generator != nullptr ? generator_seed_size : 0;
  // At most 4 + 32 + 512 = 548, so only the variable's size can overflow the sum.
  const size_t bounded = sizeof(rng_seed_table) + generated + sources.previous_size;
  return sources.variable_size <= SIZE_MAX - bounded ? bounded + sources.variable_size : SIZE_MAX;
}

uint8_t* end_of_seed(rng_seed_table* table) { return table->seed_bytes + table->seed_length; }

EFI_STATUS append_generated(rng_seed_table* table, EFI_RNG_PROTOCOL* generator) {
  EFI_STATUS status = generator->GetRNG(generator, &EFI_RNG_ALGORITHM_RAW, generator_seed_size, end_of_seed(table));
  // A null algorithm asks for the firmware's default, for generators that do not offer raw output.
  if (status == EFI_UNSUPPORTED) {
    status = generator->GetRNG(generator, nullptr, generator_seed_size, end_of_seed(table));
  }
  if (status == EFI_SUCCESS) table->seed_length += generator_seed_size;
  return status;
}

// A variable that cannot be deleted would seed the next boot as well, so its bytes are not used.
EFI_STATUS append_variable(rng_seed_table* table, size_t probed_size) {
  EFI_RUNTIME_SERVICES& services = runtime_services();
  size_t size = probed_size;
  EFI_STATUS status = services.GetVariable(variable_name, &RNG_SEED_TABLE_GUID, nullptr, &size, end_of_seed(table));
  // Attributes 0 and size 0 delete the variable.
  if (status == EFI_SUCCESS) status = services.SetVariable(variable_name, &RNG_SEED_TABLE_GUID, 0, 0, nullptr);

  if (status == EFI_SUCCESS) {
    table->seed_length += static_cast<uint32_t>(size);
  } else {
    // The bytes may have been read before the deletion failed, and the table can still be
    // published with the generator's bytes.
    memset(end_of_seed(table), 0, probed_size);
  }
  return status;
}

// `generator_status` is why there is no generator, if there is none.
EFI_STATUS fill_and_install(rng_seed_table* table, const seed_sources& sources, EFI_STATUS generator_status) {
  table->seed_length = 0;
  EFI_STATUS last_failure =
      sources.generator != nullptr ? append_generated(table, sources.generator) : generator_status;
  if (sources.variable_size != 0) {
    if (EFI_STATUS status = append_variable(table, sources.variable_size); status != EFI_SUCCESS) last_failure = status;
  }
  // Tested before the earlier seed is added: that one alone is no reason for a new table.
  if (table->seed_length == 0) return last_failure;

  if (sources.previous_size != 0) {
    memmove(end_of_seed(table), sources.previous->seed_bytes, sources.previous_size);
    table->seed_length += static_cast<uint32_t>(sources.previous_size);
  }
  return config_table_install(RNG_SEED_TABLE_GUID, table);
}

EFI_STATUS publish(const seed_sources& sources, EFI_STATUS generator_status) {
  const size_t size = table_size_for(sources);
  pool_block<rng_seed_table> table;
  if (EFI_STATUS status = table.allocate(EfiACPIReclaimMemory, size); status != EFI_SUCCESS) {
    log_message(LOG_WARNING "WARNING: Failed to allocate memory for RNG seed.\n");
    return status;
  }

  if (EFI_STATUS status = fill_and_install(table.get(), sources, generator_status); status != EFI_SUCCESS) {
    memset(table.get(), 0, size);
    table.reset();
    log_message(LOG_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n");
    return status;
  }

  // The firmware's configuration table now points at the block, so it must not be freed here.
  table.release();
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS rng_seed_table_publish() {
  seed_sources sources;
  const EFI_STATUS generator_status = locate_protocol(&sources.generator);
  sources.variable_size = probe_variable_size();
  if (sources.generator == nullptr && sources.variable_size == 0) return generator_status;

  // Looked up before the installation, after which this GUID leads to the new table.
  sources.previous = static_cast<rng_seed_table*>(config_table_find(RNG_SEED_TABLE_GUID));
  // A seed above 512 bytes is not carried over, and with `previous_size` at 0 its memory is
  // neither wiped nor freed.
  if (sources.previous != nullptr && sources.previous->seed_length <= previous_seed_max_size) {
    sources.previous_size = sources.previous->seed_length;
  }

  if (EFI_STATUS status = publish(sources, generator_status); status != EFI_SUCCESS) {
    if (sources.previous != nullptr) log_message(LOG_WARNING "WARNING: Retaining bootloader-supplied seed only");
    return status;
  }

  if (sources.previous_size != 0) {
    memset(sources.previous->seed_bytes, 0, sources.previous_size);
    (void)boot_services().FreePool(sources.previous);
  }
  return EFI_SUCCESS;
}

}  // namespace quarn
