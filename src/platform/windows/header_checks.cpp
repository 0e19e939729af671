// The Windows-shaped declarations of platform/win32/types.h, which the
// portable code and its tests use everywhere, checked at compile time
// against the platform's own headers.

#include <cstddef>
#include <type_traits>

#include "platform/win32/ip_helper_types.h"
#include "platform/win32/native_wifi_types.h"
#include "platform/win32/process_types.h"
#include "platform/win32/types.h"
#include "platform/win32/ui_types.h"

// Every constant of types.h. Its values are taken here, before <windows.h>
// turns the same names into macros.
// clang-format off
#define TAVLIN_WIN32_CONSTANTS(X)                                                           \
  X(ERROR_SUCCESS) X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND) X(ERROR_ACCESS_DENIED)   \
  X(ERROR_INVALID_HANDLE) X(ERROR_NOT_ENOUGH_MEMORY) X(ERROR_OUTOFMEMORY)                   \
  X(ERROR_GEN_FAILURE) X(ERROR_NOT_SUPPORTED) X(ERROR_INVALID_PARAMETER)                    \
  X(ERROR_INSUFFICIENT_BUFFER) X(ERROR_MOD_NOT_FOUND) X(ERROR_PROC_NOT_FOUND)               \
  X(ERROR_BAD_PATHNAME) X(ERROR_MORE_DATA) X(ERROR_NO_MORE_ITEMS)                           \
  X(ERROR_SERVICE_NOT_ACTIVE) X(ERROR_INVALID_HOOK_FILTER) X(ERROR_INVALID_FILTER_PROC)     \
  X(ERROR_HOOK_NEEDS_HMOD) X(ERROR_NOT_FOUND) X(ERROR_INVALID_STATE) X(ERROR_NO_DATA)       \
  X(ERROR_BUFFER_OVERFLOW)                                                                  \
  X(S_OK) X(E_FAIL) X(E_NOTIMPL) X(E_ACCESSDENIED) X(E_ABORT) X(REGDB_E_CLASSNOTREG)        \
  X(REG_NONE) X(REG_SZ) X(REG_EXPAND_SZ) X(REG_BINARY) X(REG_DWORD) X(REG_DWORD_BIG_ENDIAN) \
  X(REG_LINK) X(REG_MULTI_SZ) X(REG_QWORD)                                                  \
  X(KEY_QUERY_VALUE) X(KEY_SET_VALUE) X(KEY_CREATE_SUB_KEY) X(KEY_ENUMERATE_SUB_KEYS)       \
  X(KEY_NOTIFY) X(KEY_WOW64_64KEY) X(KEY_WOW64_32KEY) X(KEY_READ) X(KEY_WRITE)              \
  X(REG_OPTION_NON_VOLATILE) X(REG_CREATED_NEW_KEY) X(REG_OPENED_EXISTING_KEY)              \
  X(WH_MOUSE_LL) X(HC_ACTION) X(WM_QUIT) X(WM_USER) X(WM_MOUSEMOVE) X(WM_LBUTTONDOWN)       \
  X(WM_LBUTTONUP) X(WM_RBUTTONDOWN) X(WM_RBUTTONUP) X(WM_MBUTTONDOWN) X(WM_MBUTTONUP)       \
  X(WM_MOUSEWHEEL) X(WM_XBUTTONDOWN) X(WM_XBUTTONUP) X(LLMHF_INJECTED)                      \
  X(LLMHF_LOWER_IL_INJECTED) X(ERROR_NO_MORE_FILES) X(MAX_PATH)                            \
  X(wlan_interface_state_not_ready) X(wlan_interface_state_connected)                       \
  X(wlan_interface_state_disconnected) X(wlan_intf_opcode_current_connection)               \
  X(wlan_interface_state_ad_hoc_network_formed)                                             \
  X(wlan_opcode_value_type_query_only) X(dot11_BSS_type_infrastructure)                     \
  X(dot11_BSS_type_independent) X(dot11_BSS_type_any) X(WLAN_MAX_NAME_LENGTH)               \
  X(DOT11_SSID_MAX_LENGTH) X(DOT11_RATE_SET_MAX_LENGTH)                                     \
  X(AF_UNSPEC) X(AF_INET) X(GAA_FLAG_INCLUDE_WINS_INFO) X(GAA_FLAG_INCLUDE_GATEWAYS)        \
  X(GAA_FLAG_INCLUDE_ALL_INTERFACES) X(IF_TYPE_OTHER) X(IF_TYPE_ETHERNET_CSMACD)            \
  X(IF_TYPE_PPP) X(IF_TYPE_SOFTWARE_LOOPBACK) X(IF_TYPE_IEEE80211) X(IF_TYPE_TUNNEL)        \
  X(IF_TYPE_IEEE1394) X(IfOperStatusUp) X(IfOperStatusDown) X(IfOperStatusTesting)          \
  X(IfOperStatusUnknown) X(IfOperStatusDormant) X(IfOperStatusNotPresent)                   \
  X(IfOperStatusLowerLayerDown) X(MAX_ADAPTER_ADDRESS_LENGTH) X(MAX_DHCPV6_DUID_LENGTH)     \
  X(TCP_TABLE_OWNER_PID_ALL) X(MIB_TCP_STATE_CLOSED) X(MIB_TCP_STATE_LISTEN)                \
  X(MIB_TCP_STATE_SYN_SENT) X(MIB_TCP_STATE_SYN_RCVD) X(MIB_TCP_STATE_ESTAB)                \
  X(MIB_TCP_STATE_FIN_WAIT1) X(MIB_TCP_STATE_FIN_WAIT2) X(MIB_TCP_STATE_CLOSE_WAIT)         \
  X(MIB_TCP_STATE_CLOSING) X(MIB_TCP_STATE_LAST_ACK) X(MIB_TCP_STATE_TIME_WAIT)             \
  X(MIB_TCP_STATE_DELETE_TCB) X(PROCESS_QUERY_LIMITED_INFORMATION) X(TH32CS_SNAPPROCESS) \
  X(WINHTTP_ACCESS_TYPE_NO_PROXY) X(WINHTTP_ACCESS_TYPE_NAMED_PROXY)                        \
  X(WINHTTP_AUTOPROXY_AUTO_DETECT) X(WINHTTP_AUTOPROXY_CONFIG_URL)                          \
  X(WINHTTP_AUTO_DETECT_TYPE_DHCP) X(WINHTTP_AUTO_DETECT_TYPE_DNS_A)                        \
  X(ERROR_WINHTTP_LOGIN_FAILURE) X(ERROR_WINHTTP_AUTODETECTION_FAILED)                     \
  X(LOCALE_SPOSITIVESIGN) X(LOCALE_SNEGATIVESIGN)                                           \
  X(MB_OK) X(MB_RETRYCANCEL) X(MB_ICONWARNING) X(IDOK) X(IDCANCEL) X(IDRETRY)
// clang-format on

// Ending and starting processes.
#define TAVLIN_WIN32_PROCESS_CONTROL_CONSTANTS(X)                                           \
  X(PROCESS_TERMINATE) X(SYNCHRONIZE) X(WAIT_OBJECT_0) X(WAIT_TIMEOUT) X(WAIT_FAILED)      \
  X(INFINITE) X(ERROR_BAD_EXE_FORMAT) X(CREATE_NO_WINDOW) X(STILL_ACTIVE)

namespace seam {
// Pasting with ## uses the name as spelled, so WM_QUIT gives a constant WM_QUIT_value of type UINT
// holding 0x0012. The right-hand side, however, is macro-expanded: once <windows.h> has defined
// WM_QUIT as a number, the qualified name would no longer compile. The suffix keeps the copy out
// of reach of the platform's macros, and auto keeps the type that the seam declared, which the
// comparison further down relies on.
#define TAVLIN_TAKE(name) constexpr auto name##_value = ::tavlin::win32::name;
// The same list is expanded again after the platform's headers, so one new entry in it gives both
// the copy and its check. A constant that is missing from the lists is not compared, and one
// entered twice fails to compile as a redefinition.
TAVLIN_WIN32_CONSTANTS(TAVLIN_TAKE)
TAVLIN_WIN32_PROCESS_CONTROL_CONSTANTS(TAVLIN_TAKE)
#undef TAVLIN_TAKE
}  // namespace seam

// The notification-area user interface of platform/win32/ui_types.h: its
// constants, taken the same way before <windows.h>.
// clang-format off
#define TAVLIN_WIN32_UI_CONSTANTS(X)                                                        \
  X(WM_NULL) X(WM_DESTROY) X(WM_CLOSE) X(WM_CONTEXTMENU) X(WM_COMMAND)                      \
  X(NIM_ADD) X(NIM_MODIFY) X(NIM_DELETE) X(NIF_MESSAGE) X(NIF_ICON) X(NIF_TIP)              \
  X(MF_STRING) X(MF_SEPARATOR) X(TPM_RIGHTBUTTON) X(TPM_BOTTOMALIGN) X(TPM_RETURNCMD)       \
  X(SM_CXSMICON) X(SM_CYSMICON) X(IMAGE_ICON) X(LR_LOADFROMFILE)                            \
  X(INVALID_FILE_ATTRIBUTES) X(FILE_ATTRIBUTE_DIRECTORY) X(FILE_ATTRIBUTE_NORMAL)             \
  X(COINIT_APARTMENTTHREADED) X(COINIT_MULTITHREADED) X(S_FALSE) X(RPC_E_CHANGED_MODE)      \
  X(ERROR_INVALID_WINDOW_HANDLE) X(ERROR_INVALID_MENU_HANDLE) X(ERROR_CANNOT_FIND_WND_CLASS) \
  X(ERROR_CLASS_ALREADY_EXISTS) X(ERROR_RESOURCE_TYPE_NOT_FOUND) X(ERROR_RESOURCE_NAME_NOT_FOUND)
// clang-format on

namespace seam_ui {
// Defined anew because the earlier TAVLIN_TAKE was undefined after use. The body is the same; the
// surrounding namespace is what sends these copies to seam_ui.
#define TAVLIN_TAKE(name) constexpr auto name##_value = ::tavlin::win32::name;
// This expansion has to stay above the include of win32_api.h for the same reason as the first
// one: from there on, a name such as WM_CLOSE may be replaced by its number before the compiler
// sees it.
TAVLIN_WIN32_UI_CONSTANTS(TAVLIN_TAKE)
#undef TAVLIN_TAKE
}  // namespace seam_ui

#include "platform/windows/win32_api.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <wlanapi.h>
#include <winhttp.h>
#include <objbase.h>
#include <shellapi.h>

// Here the bare name means the platform's macro or enumerator, and it is compared with the copy
// taken earlier. The platform's value is first cast to the seam's type, because the literals come
// in other types: WAIT_TIMEOUT, for one, is a long there and a DWORD here. decltype of a constexpr
// variable is const, hence remove_cv_t. The # operator takes the name unexpanded, so a failure
// prints WM_QUIT and not 0x0012.
#define TAVLIN_SAME(name)                                                                      \
  static_assert(                                                                               \
      seam::name##_value == static_cast<std::remove_cv_t<decltype(seam::name##_value)>>(name), \
      #name " of platform/win32/types.h differs from the platform's");
// Second pass over the list, at global scope and without a using-directive for tavlin::win32, so
// that an unqualified name cannot find the seam's own constant and compare it with itself.
TAVLIN_WIN32_CONSTANTS(TAVLIN_SAME)
TAVLIN_WIN32_PROCESS_CONTROL_CONSTANTS(TAVLIN_SAME)
#undef TAVLIN_SAME

namespace win32 = ::tavlin::win32;

// Compares size and signedness and not identity, because the types do differ: win32::DWORD is
// unsigned int while the platform's is unsigned long, both four bytes on Windows. std::is_same
// would reject that pair. Size alone would be too weak, since it could not tell LONG from DWORD.
template <class Ours, class Theirs>
constexpr bool kSameShape =
    sizeof(Ours) == sizeof(Theirs) && std::is_signed_v<Ours> == std::is_signed_v<Theirs>;
// BYTE is the one-byte case, and an unsigned one: a value such as 0xFF must read as 255 and not as
// -1.
static_assert(kSameShape<win32::BYTE, ::BYTE>);
static_assert(kSameShape<win32::WORD, ::WORD>);
// The widths of the records rest on this line more than on others, as DWORD is their commonest
// integer field.
static_assert(kSameShape<win32::DWORD, ::DWORD>);
static_assert(kSameShape<win32::ULONG, ::ULONG>);
static_assert(kSameShape<win32::UINT, ::UINT>);
// BOOL is a signed four-byte integer, unlike the one-byte C++ bool, so the two cannot replace each
// other in a record or a function signature.
static_assert(kSameShape<win32::BOOL, ::BOOL>);
static_assert(kSameShape<win32::LONG, ::LONG>);
static_assert(kSameShape<win32::LSTATUS, ::LSTATUS>);
// Signedness carries meaning here: a failed HRESULT is a negative number. With an unsigned type of
// the same size, a test for less than zero would never be true.
static_assert(kSameShape<win32::HRESULT, ::HRESULT>);
static_assert(kSameShape<win32::REGSAM, ::REGSAM>);
// WPARAM, LPARAM and LRESULT have the width of a pointer, since messages and hooks pass addresses
// through them. WPARAM is unsigned and the other two are signed, a difference that kSameShape
// catches if two of the aliases are swapped.
static_assert(kSameShape<win32::WPARAM, ::WPARAM>);
static_assert(kSameShape<win32::LPARAM, ::LPARAM>);
static_assert(kSameShape<win32::LRESULT, ::LRESULT>);
static_assert(kSameShape<win32::ULONG_PTR, ::ULONG_PTR>);
static_assert(kSameShape<win32::LCTYPE, ::LCTYPE>);
// For handles just the pointer size can be compared. win32::HKEY and ::HKEY point to unrelated
// struct types, so crossing from one to the other takes a cast that keeps the bits.
static_assert(sizeof(win32::HKEY) == sizeof(::HKEY) && sizeof(win32::HHOOK) == sizeof(::HHOOK));
// FILETIME is two DWORDs, low part first, which on a little-endian machine reads as one 64-bit
// count of eight bytes. Alignment is not compared, because it differs: four for FILETIME, eight
// for the integer. A FILETIME_TICKS variable is therefore aligned well enough to be filled as a
// FILETIME, but the address of an arbitrary FILETIME need not suit a 64-bit read.
static_assert(sizeof(win32::FILETIME_TICKS) == sizeof(::FILETIME));

// The records are passed to the platform as they are.
static_assert(sizeof(win32::POINT) == sizeof(::POINT));
// Size cannot tell x from y: with the two swapped, POINT would still be eight bytes. The offsets 0
// and 4 settle the order.
static_assert(offsetof(win32::POINT, x) == offsetof(::POINT, x));
static_assert(offsetof(win32::POINT, y) == offsetof(::POINT, y));

// On 64-bit Windows the record takes 48 bytes: hwnd at 0, message at 8, four bytes of padding,
// wParam at 16, lParam at 24, time at 32, pt at 36 and lPrivate at 44.
static_assert(sizeof(win32::MSG) == sizeof(::MSG));
// A message record of ours is written by the platform through a pointer, so it must start at an
// address that suits the platform's type as well.
static_assert(alignof(win32::MSG) == alignof(::MSG));
static_assert(offsetof(win32::MSG, hwnd) == offsetof(::MSG, hwnd));
static_assert(offsetof(win32::MSG, message) == offsetof(::MSG, message));
// The first offset after a gap: message ends at 12, but the eight-byte wParam must begin at 16.
static_assert(offsetof(win32::MSG, wParam) == offsetof(::MSG, wParam));
static_assert(offsetof(win32::MSG, lParam) == offsetof(::MSG, lParam));
static_assert(offsetof(win32::MSG, time) == offsetof(::MSG, time));
// pt ends at 44. The seam's last field, lPrivate, has no line of its own; it fills the four bytes
// that alignment to eight would add in any case, so the total is the same with or without it.
static_assert(offsetof(win32::MSG, pt) == offsetof(::MSG, pt));

// A low-level mouse hook receives the address of this record in its LPARAM and reads it in place,
// so a shifted field would yield wrong input values and no error at run time.
static_assert(sizeof(win32::MSLLHOOKSTRUCT) == sizeof(::MSLLHOOKSTRUCT));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, pt) == offsetof(::MSLLHOOKSTRUCT, pt));
// mouseData, flags and time are neighbours of equal type. Exchanging two of them would leave the
// size unchanged, and these offset lines are what would notice it.
static_assert(offsetof(win32::MSLLHOOKSTRUCT, mouseData) == offsetof(::MSLLHOOKSTRUCT, mouseData));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, flags) == offsetof(::MSLLHOOKSTRUCT, flags));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, time) == offsetof(::MSLLHOOKSTRUCT, time));
// time ends at 20, and four bytes of padding follow, so that the pointer-sized dwExtraInfo starts
// at 24 and the record ends at 32.
static_assert(offsetof(win32::MSLLHOOKSTRUCT, dwExtraInfo) ==
              offsetof(::MSLLHOOKSTRUCT, dwExtraInfo));

// The records of Native Wifi, IP Helper and the process functions, which
// the seam hands over as the platform lays them out.
#define TAVLIN_SAME_FIELD(ours, theirs, field)                                       \
  static_assert(offsetof(win32::ours, field) == offsetof(::theirs, field) &&         \
                    sizeof(win32::ours::field) == sizeof(::theirs::field),             \
                #ours "::" #field " differs from the platform's");
// Size and alignment of the whole, to be used together with TAVLIN_SAME_FIELD, which finds fields
// of equal width that changed places. Both macros take two names because the platform's may
// differ, as with IP_ADAPTER_ADDRESSES_LH. Each brings its own semicolon, so the uses below have
// none. PROCESSENTRY32W shows why size matters: the caller stores sizeof of the record in dwSize,
// and Process32FirstW fails if that is not the size the platform expects.
#define TAVLIN_SAME_RECORD(ours, theirs)                                             \
  static_assert(sizeof(win32::ours) == sizeof(::theirs) && alignof(win32::ours) == alignof(::theirs), \
                #ours " differs from the platform's");

// The record is 16 bytes, with Data1 at 0 and Data4 at 8, which leaves bytes 4 to 7 for the two
// WORDs between them. For DOT11_SSID the length matters as much as the bytes: a network name is
// not NUL-terminated, so uSSIDLength tells how much of ucSSID counts.
TAVLIN_SAME_RECORD(GUID, GUID)
TAVLIN_SAME_FIELD(GUID, GUID, Data1)
TAVLIN_SAME_FIELD(GUID, GUID, Data4)

TAVLIN_SAME_RECORD(DOT11_SSID, DOT11_SSID)
TAVLIN_SAME_FIELD(DOT11_SSID, DOT11_SSID, uSSIDLength)
TAVLIN_SAME_FIELD(DOT11_SSID, DOT11_SSID, ucSSID)

TAVLIN_SAME_RECORD(WLAN_INTERFACE_INFO, WLAN_INTERFACE_INFO)
TAVLIN_SAME_FIELD(WLAN_INTERFACE_INFO, WLAN_INTERFACE_INFO, InterfaceGuid)
TAVLIN_SAME_FIELD(WLAN_INTERFACE_INFO, WLAN_INTERFACE_INFO, strInterfaceDescription)
TAVLIN_SAME_FIELD(WLAN_INTERFACE_INFO, WLAN_INTERFACE_INFO, isState)

// mingw-w64 declares the list's items as a flexible array, so only where they begin is compared.
static_assert(alignof(win32::WLAN_INTERFACE_INFO_LIST) == alignof(::WLAN_INTERFACE_INFO_LIST));
// TAVLIN_SAME_RECORD is not used for this type, as it would compare sizeof. The array is likewise
// checked by a plain offsetof, because TAVLIN_SAME_FIELD would take sizeof of a flexible array,
// which is not allowed. The start of the array is what a reader depends on: dwNumberOfItems
// records follow from there, and a wrong start would shift each of them.
TAVLIN_SAME_FIELD(WLAN_INTERFACE_INFO_LIST, WLAN_INTERFACE_INFO_LIST, dwNumberOfItems)
TAVLIN_SAME_FIELD(WLAN_INTERFACE_INFO_LIST, WLAN_INTERFACE_INFO_LIST, dwIndex)
static_assert(offsetof(win32::WLAN_INTERFACE_INFO_LIST, InterfaceInfo) ==
              offsetof(::WLAN_INTERFACE_INFO_LIST, InterfaceInfo));

// This record is embedded in WLAN_CONNECTION_ATTRIBUTES, so an error here would also move the
// security attributes behind it. The place to watch is dot11Bssid: six bytes at offset 40,
// followed by two of padding, so that dot11PhyType begins at 48. Of the Wi-Fi records that follow,
// WLAN_SECURITY_ATTRIBUTES and WLAN_RATE_SET are compared as a whole, without lines for their
// fields.
TAVLIN_SAME_RECORD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, dot11Ssid)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, dot11BssType)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, dot11Bssid)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, dot11PhyType)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, uDot11PhyIndex)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, wlanSignalQuality)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, ulRxRate)
TAVLIN_SAME_FIELD(WLAN_ASSOCIATION_ATTRIBUTES, WLAN_ASSOCIATION_ATTRIBUTES, ulTxRate)

TAVLIN_SAME_RECORD(WLAN_SECURITY_ATTRIBUTES, WLAN_SECURITY_ATTRIBUTES)

TAVLIN_SAME_RECORD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES)
TAVLIN_SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES, isState)
TAVLIN_SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES, wlanConnectionMode)
TAVLIN_SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES, strProfileName)
TAVLIN_SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes)
TAVLIN_SAME_FIELD(WLAN_CONNECTION_ATTRIBUTES, WLAN_CONNECTION_ATTRIBUTES, wlanSecurityAttributes)

TAVLIN_SAME_RECORD(WLAN_RATE_SET, WLAN_RATE_SET)

TAVLIN_SAME_RECORD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, dot11Ssid)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, uPhyId)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, dot11Bssid)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, dot11BssType)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, dot11BssPhyType)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, lRssi)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, uLinkQuality)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, bInRegDomain)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, usBeaconPeriod)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, ullTimestamp)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, ullHostTimestamp)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, usCapabilityInformation)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, ulChCenterFrequency)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, wlanRateSet)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, ulIeOffset)
TAVLIN_SAME_FIELD(WLAN_BSS_ENTRY, WLAN_BSS_ENTRY, ulIeSize)

TAVLIN_SAME_RECORD(WLAN_BSS_LIST, WLAN_BSS_LIST)
TAVLIN_SAME_FIELD(WLAN_BSS_LIST, WLAN_BSS_LIST, dwTotalSize)
TAVLIN_SAME_FIELD(WLAN_BSS_LIST, WLAN_BSS_LIST, dwNumberOfItems)
TAVLIN_SAME_FIELD(WLAN_BSS_LIST, WLAN_BSS_LIST, wlanBssEntries)

TAVLIN_SAME_RECORD(SOCKET_ADDRESS, SOCKET_ADDRESS)
TAVLIN_SAME_RECORD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH)
static_assert(offsetof(win32::IP_ADAPTER_ADDRESSES, Header.Length) ==
              offsetof(::IP_ADAPTER_ADDRESSES_LH, Length));
// Length and IfIndex lie in a member called Header on our side, while the platform has them in an
// unnamed union and reaches them directly. TAVLIN_SAME_FIELD puts one field name on both sides, so
// these two need written-out assertions, which compare the offset and not the field's size.
static_assert(offsetof(win32::IP_ADAPTER_ADDRESSES, Header.IfIndex) ==
              offsetof(::IP_ADAPTER_ADDRESSES_LH, IfIndex));
// Next links the adapters that GetAdaptersAddresses places in the caller's buffer; read at a wrong
// offset, it would send the walk to a stray address. Since the macro also compares sizeof, the
// lines for PhysicalAddress and Dhcpv6ClientDuid check the lengths of those arrays along with
// their positions.
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Next)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, AdapterName)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstUnicastAddress)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstDnsServerAddress)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, DnsSuffix)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Description)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FriendlyName)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, PhysicalAddress)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, PhysicalAddressLength)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Flags)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Mtu)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, IfType)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, OperStatus)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Ipv6IfIndex)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, ZoneIndices)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstPrefix)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, TransmitLinkSpeed)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstWinsServerAddress)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstGatewayAddress)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Ipv4Metric)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Luid)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Dhcpv4Server)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, CompartmentId)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, NetworkGuid)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, ConnectionType)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, TunnelType)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Dhcpv6Server)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Dhcpv6ClientDuid)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Dhcpv6ClientDuidLength)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, Dhcpv6Iaid)
TAVLIN_SAME_FIELD(IP_ADAPTER_ADDRESSES, IP_ADAPTER_ADDRESSES_LH, FirstDnsSuffix)

TAVLIN_SAME_RECORD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwState)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwLocalAddr)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwLocalPort)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwRemoteAddr)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwRemotePort)
TAVLIN_SAME_FIELD(MIB_TCPROW_OWNER_PID, MIB_TCPROW_OWNER_PID, dwOwningPid)
TAVLIN_SAME_RECORD(MIB_TCPTABLE_OWNER_PID, MIB_TCPTABLE_OWNER_PID)
TAVLIN_SAME_FIELD(MIB_TCPTABLE_OWNER_PID, MIB_TCPTABLE_OWNER_PID, dwNumEntries)
TAVLIN_SAME_FIELD(MIB_TCPTABLE_OWNER_PID, MIB_TCPTABLE_OWNER_PID, table)

TAVLIN_SAME_RECORD(PROCESSENTRY32W, PROCESSENTRY32W)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, dwSize)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, cntUsage)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, th32ProcessID)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, th32DefaultHeapID)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, th32ModuleID)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, cntThreads)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, th32ParentProcessID)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, pcPriClassBase)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, dwFlags)
TAVLIN_SAME_FIELD(PROCESSENTRY32W, PROCESSENTRY32W, szExeFile)

TAVLIN_SAME_RECORD(PROCESS_INFORMATION, PROCESS_INFORMATION)
TAVLIN_SAME_FIELD(PROCESS_INFORMATION, PROCESS_INFORMATION, hProcess)
TAVLIN_SAME_FIELD(PROCESS_INFORMATION, PROCESS_INFORMATION, hThread)
TAVLIN_SAME_FIELD(PROCESS_INFORMATION, PROCESS_INFORMATION, dwProcessId)
TAVLIN_SAME_FIELD(PROCESS_INFORMATION, PROCESS_INFORMATION, dwThreadId)

#undef TAVLIN_SAME_FIELD
#undef TAVLIN_SAME_RECORD

// WCHAR fields are the platform's wchar_t, 16 bits wide.
static_assert(sizeof(win32::WCHAR) == sizeof(::WCHAR));
// The handle's width decides the layout of records that hold one: PROCESS_INFORMATION is two
// handles of eight bytes and two DWORDs, 24 bytes in all.
static_assert(sizeof(win32::HANDLE) == sizeof(::HANDLE));

// Eight WORDs without padding make 16 bytes. As the fields share one type, any two could be
// exchanged without changing this size, so each of them gets an offset line.
static_assert(sizeof(win32::SYSTEMTIME) == sizeof(::SYSTEMTIME));
static_assert(offsetof(win32::SYSTEMTIME, wYear) == offsetof(::SYSTEMTIME, wYear));
static_assert(offsetof(win32::SYSTEMTIME, wMonth) == offsetof(::SYSTEMTIME, wMonth));
// The weekday sits at offset 4 and the day of the month at 6. Swapped, both would still hold small
// plausible numbers, and the mistake would be hard to see in a date.
static_assert(offsetof(win32::SYSTEMTIME, wDayOfWeek) == offsetof(::SYSTEMTIME, wDayOfWeek));
static_assert(offsetof(win32::SYSTEMTIME, wDay) == offsetof(::SYSTEMTIME, wDay));
static_assert(offsetof(win32::SYSTEMTIME, wHour) == offsetof(::SYSTEMTIME, wHour));
static_assert(offsetof(win32::SYSTEMTIME, wMinute) == offsetof(::SYSTEMTIME, wMinute));
static_assert(offsetof(win32::SYSTEMTIME, wSecond) == offsetof(::SYSTEMTIME, wSecond));
// The last field, at offset 14; with the size above it, this also rules out anything after the
// milliseconds.
static_assert(offsetof(win32::SYSTEMTIME, wMilliseconds) == offsetof(::SYSTEMTIME, wMilliseconds));

// The notification-area user interface: constants, handle types and records.
#define TAVLIN_SAME_UI(name)                                                                      \
  static_assert(                                                                                  \
      seam_ui::name##_value == static_cast<std::remove_cv_t<decltype(seam_ui::name##_value)>>(name), \
      #name " of platform/win32/ui_types.h differs from the platform's");
// Works as TAVLIN_SAME does, but reads the copies in seam_ui and names the other header in its
// message. The cast matters for INVALID_FILE_ATTRIBUTES, which the platform writes as -1 converted
// to DWORD and the seam as 0xFFFFFFFFu.
TAVLIN_WIN32_UI_CONSTANTS(TAVLIN_SAME_UI)
#undef TAVLIN_SAME_UI

static_assert(kSameShape<win32::ATOM, ::ATOM>);
// UINT_PTR grows with the pointer, to eight bytes on 64-bit Windows, while UINT stays at four; an
// alias to the narrower one would cut off half of an address.
static_assert(kSameShape<win32::UINT_PTR, ::UINT_PTR>);
// HCURSOR is merely another name for HICON in the seam, so its comparison repeats that of HICON,
// yet it would still fail if the platform's cursor type had another size.
static_assert(sizeof(win32::HICON) == sizeof(::HICON) && sizeof(win32::HCURSOR) == sizeof(::HCURSOR) &&
              sizeof(win32::HMENU) == sizeof(::HMENU) && sizeof(win32::HBRUSH) == sizeof(::HBRUSH));
// Compares the width of the function pointer and says nothing about its parameters. Of the types
// in the signature, UINT, WPARAM, LPARAM and LRESULT are held to the platform's by the kSameShape
// lines above.
static_assert(sizeof(win32::WNDPROC) == sizeof(::WNDPROC));

// Takes a single record name, since the interface records are called the same on both sides.
// Otherwise it checks what TAVLIN_SAME_FIELD does: position and size, but not the type.
#define TAVLIN_SAME_UI_FIELD(record, field)                                          \
  static_assert(offsetof(win32::record, field) == offsetof(::record, field) &&       \
                    sizeof(win32::record::field) == sizeof(::record::field),           \
                #record "::" #field " differs from the platform's");

// The size has a use at run time too: the caller stores it in cbSize, and RegisterClassExW refuses
// a record whose cbSize is wrong.
static_assert(sizeof(win32::WNDCLASSEXW) == sizeof(::WNDCLASSEXW) &&
              alignof(win32::WNDCLASSEXW) == alignof(::WNDCLASSEXW));
// Pins the 64-bit layout: two UINTs (8), the procedure's pointer (8), two ints (8) and seven
// pointers or handles (56) make 80. A 32-bit build would arrive at 48 and stop here.
static_assert(sizeof(win32::WNDCLASSEXW) == 80);
// Several fields could trade places without a change in size. hIcon and hIconSm even share one
// type; their offsets, 32 and 72, are what keeps the large and the small icon apart.
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, cbSize)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, style)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, lpfnWndProc)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, cbClsExtra)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, cbWndExtra)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, hInstance)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, hIcon)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, hCursor)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, hbrBackground)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, lpszMenuName)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, lpszClassName)
TAVLIN_SAME_UI_FIELD(WNDCLASSEXW, hIconSm)

// The full layout, the one that ends with guidItem and hBalloonIcon.
static_assert(sizeof(win32::NOTIFYICONDATAW) == sizeof(::NOTIFYICONDATAW) &&
              alignof(win32::NOTIFYICONDATAW) == alignof(::NOTIFYICONDATAW));
// The sum in bytes: hIcon ends at 40, szTip takes 256 up to 296, the two state words reach 304,
// szInfo takes 512 up to 816, the union 4, szInfoTitle 128 up to 948, dwInfoFlags 4, guidItem 16
// up to 968, and hBalloonIcon 8, giving 976. The platform's own size depends on the Windows
// version its headers are set to target, so the literal also holds that setting in place.
static_assert(sizeof(win32::NOTIFYICONDATAW) == 976);
// cbSize tells Shell_NotifyIconW which layout the caller uses. uTimeout and uVersion are members
// of one union, so their two lines expect the same offset, 816. The text arrays are compared by
// size as well as position, which ties the lengths 128, 256 and 64 to the platform's; a longer
// array here would push the fields behind it out of place.
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, cbSize)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, hWnd)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, uID)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, uFlags)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, uCallbackMessage)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, hIcon)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, szTip)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, dwState)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, dwStateMask)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, szInfo)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, uTimeout)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, uVersion)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, szInfoTitle)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, dwInfoFlags)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, guidItem)
TAVLIN_SAME_UI_FIELD(NOTIFYICONDATAW, hBalloonIcon)

#undef TAVLIN_SAME_UI_FIELD
