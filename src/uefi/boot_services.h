/*
 * Lays out the UEFI boot services table so that the firmware's functions can be called through its
 * members. The firmware fills the table, so a member works only at the offset that the firmware
 * gives it; unused_member keeps the places of the rest. Removing or reordering a member would send
 * later calls to the wrong function. The assertions at the end catch such a shift at compile time.
 */
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/memory_map.h"

namespace quarn {

// AllocateMaxAddress reads an upper limit from *Memory, AllocateAddress the exact address wanted.
enum EFI_ALLOCATE_TYPE : uint32_t { AllocateMaxAddress = 1, AllocateAddress = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };
enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };

inline constexpr uint32_t EVT_TIMER = 0x80000000;

using EFI_EVENT_NOTIFY = void (*)(EFI_EVENT Event, void* Context);

struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  unused_member RaiseTPL;
  unused_member RestoreTPL;

  EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, size_t Pages,
                              EFI_PHYSICAL_ADDRESS* Memory);
  EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS Memory, size_t Pages);
  // MemoryMapSize goes in as the buffer's size and comes back as the map's. Step through the
  // result by DescriptorSize, and keep MapKey for ExitBootServices.
  EFI_STATUS (*GetMemoryMap)(size_t* MemoryMapSize, void* MemoryMap, size_t* MapKey, size_t* DescriptorSize,
                             uint32_t* DescriptorVersion);
  EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE PoolType, size_t Size, void** Buffer);
  EFI_STATUS (*FreePool)(void* Buffer);

  EFI_STATUS (*CreateEvent)(uint32_t Type, size_t NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, void* NotifyContext,
                            EFI_EVENT* Event);
  // TriggerTime counts units of 100 ns, so one second is 10,000,000. Stall below counts
  // microseconds.
  EFI_STATUS (*SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, uint64_t TriggerTime);
  EFI_STATUS (*WaitForEvent)(size_t NumberOfEvents, EFI_EVENT* Event, size_t* Index);
  unused_member SignalEvent;
  EFI_STATUS (*CloseEvent)(EFI_EVENT Event);
  unused_member CheckEvent;

  unused_member InstallProtocolInterface;
  unused_member ReinstallProtocolInterface;
  unused_member UninstallProtocolInterface;
  EFI_STATUS (*HandleProtocol)(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
  unused_member Reserved;
  unused_member RegisterProtocolNotify;
  unused_member LocateHandle;
  // Moves *DevicePath on to the part of the path that the found device does not cover.
  EFI_STATUS (*LocateDevicePath)(const EFI_GUID* Protocol, const EFI_DEVICE_PATH_PROTOCOL** DevicePath,
                                 EFI_HANDLE* Device);
  // A null Table removes the entry for Guid.
  EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* Guid, void* Table);

  unused_member LoadImage;
  unused_member StartImage;
  unused_member Exit;
  unused_member UnloadImage;
  // Refuses a MapKey that is out of date. An allocation made after GetMemoryMap can change the
  // map, and then the map has to be fetched again.
  EFI_STATUS (*ExitBootServices)(EFI_HANDLE ImageHandle, size_t MapKey);

  unused_member GetNextMonotonicCount;
  EFI_STATUS (*Stall)(size_t Microseconds);
  unused_member SetWatchdogTimer;

  unused_member ConnectController;
  EFI_STATUS (*DisconnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);

  unused_member OpenProtocol;
  unused_member CloseProtocol;
  unused_member OpenProtocolInformation;

  unused_member ProtocolsPerHandle;
  // *Buffer is a pool block that the caller gives back with FreePool.
  EFI_STATUS (*LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, void* SearchKey,
                                   size_t* NoHandles, EFI_HANDLE** Buffer);
  EFI_STATUS (*LocateProtocol)(const EFI_GUID* Protocol, void* Registration, void** Interface);
  unused_member InstallMultipleProtocolInterfaces;
  unused_member UninstallMultipleProtocolInterfaces;

  unused_member CalculateCrc32;

  void (*CopyMem)(void* Destination, const void* Source, size_t Length);
  void (*SetMem)(void* Buffer, size_t Size, uint8_t Value);
  unused_member CreateEventEx;
};
// The header's 24 bytes and 16 pointers of 8 bytes come before this member: 24 + 128 = 152.
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 152);
static_assert(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 232);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 320);
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);

}  // namespace quarn
