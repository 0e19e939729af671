#pragma once
// The Windows Runtime interfaces of Windows.Devices.Geolocation that the
// location service uses, in their ABI form: the vtable order and the IIDs of
// the platform's metadata. mingw-w64 has no header for this namespace.
// Each interface is declared up to the last method called through it; the
// methods after that exist on the object but are never reached from here.
//
// IAsyncOperation<T> and its completion handler are parameterized
// interfaces: the IID of each instance is derived from the type's signature
// (a name-based UUID, SHA-1, in the Windows Runtime's namespace
// 11f47ad5-7b73-42c0-abae-878b1e16adee). The signatures are kept beside the
// IIDs so that a test can derive them again.
//
// Include after every header of the project (see win32_api.h).

#include "platform/windows/win32_api.h"

#include <activation.h>
#include <asyncinfo.h>
#include <inspectable.h>
#include <objidl.h>

// COM interfaces have no destructor in their vtable: objects end through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace tavlin::platform::windows::abi {

enum class GeolocationAccessStatus : INT32 { Unspecified = 0, Allowed = 1, Denied = 2 };
enum class PositionAccuracy : INT32 { Default = 0, High = 1 };
enum class PositionSource : INT32 {
  Cellular = 0,
  Satellite = 1,
  WiFi = 2,
  IPAddress = 3,
  Unknown = 4,
  Default = 5,
  Obfuscated = 6,
};

template <class Result>
struct IAsyncOperation;

// Windows.Foundation.AsyncOperationCompletedHandler<Result>: a delegate, so
// an IUnknown with one method.
template <class Result>
struct IAsyncOperationCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<Result>* operation,
                                           AsyncStatus status) = 0;
};

// Windows.Foundation.IAsyncOperation<Result>. The object also implements
// IAsyncInfo, which carries the error code of a failed operation.
template <class Result>
struct IAsyncOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE
  put_Completed(IAsyncOperationCompletedHandler<Result>* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_Completed(IAsyncOperationCompletedHandler<Result>** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(Result* results) = 0;
};

// Windows.Devices.Geolocation.IGeocoordinate (Geocoordinate's default interface).
struct IGeocoordinate : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Latitude(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Longitude(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Altitude(IInspectable** value) = 0;  // IReference<Double>
  virtual HRESULT STDMETHODCALLTYPE get_Accuracy(DOUBLE* value) = 0;
  // AltitudeAccuracy, Heading, Speed, Timestamp.
};

// Windows.Devices.Geolocation.IGeocoordinateWithPositionData (on Geocoordinate).
struct IGeocoordinateWithPositionData : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_PositionSource(PositionSource* value) = 0;
  // SatelliteData.
};

// Windows.Devices.Geolocation.IGeoposition (Geoposition's default interface).
struct IGeoposition : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Coordinate(IGeocoordinate** value) = 0;
  // CivicAddress.
};

// Windows.Devices.Geolocation.IGeolocator (Geolocator's default interface).
struct IGeolocator : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_DesiredAccuracy(PositionAccuracy* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DesiredAccuracy(PositionAccuracy value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MovementThreshold(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MovementThreshold(DOUBLE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocationStatus(INT32* value) = 0;  // PositionStatus
  virtual HRESULT STDMETHODCALLTYPE
  GetGeopositionAsync(IAsyncOperation<IGeoposition*>** operation) = 0;
  // GetGeopositionAsync(maximumAge, timeout), PositionChanged, StatusChanged.
};

// Windows.Devices.Geolocation.IGeolocatorStatics (Geolocator's static members).
struct IGeolocatorStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE
  RequestAccessAsync(IAsyncOperation<GeolocationAccessStatus>** operation) = 0;
  // GetGeopositionHistoryAsync(startTime), GetGeopositionHistoryAsync(startTime, duration).
};

inline constexpr const wchar_t kGeolocatorClass[] = L"Windows.Devices.Geolocation.Geolocator";

// The IID of each interface; an interface without one does not compile.
template <class Interface>
struct InterfaceId;
template <class Interface>
inline constexpr const GUID& kIid = InterfaceId<Interface>::value;

template <>
struct InterfaceId<IUnknown> {
  static constexpr GUID value = {
      0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};
template <>
struct InterfaceId<IAgileObject> {
  static constexpr GUID value = {
      0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
};
template <>
struct InterfaceId<IActivationFactory> {
  static constexpr GUID value = {
      0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};
template <>
struct InterfaceId<IAsyncInfo> {
  static constexpr GUID value = {
      0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
};
template <>
struct InterfaceId<IGeolocatorStatics> {
  static constexpr GUID value = {
      0x9A8E7571, 0x2DF5, 0x4591, {0x9F, 0x87, 0xEB, 0x5F, 0xD8, 0x94, 0xE9, 0xB7}};
};
template <>
struct InterfaceId<IGeolocator> {
  static constexpr GUID value = {
      0xA9C3BF62, 0x4524, 0x4989, {0x8A, 0xA9, 0xDE, 0x01, 0x9D, 0x2E, 0x55, 0x1F}};
};
template <>
struct InterfaceId<IGeoposition> {
  static constexpr GUID value = {
      0xC18D0454, 0x7D41, 0x4FF7, {0xA9, 0x57, 0x9D, 0xFF, 0xB4, 0xEF, 0x7F, 0x5B}};
};
template <>
struct InterfaceId<IGeocoordinate> {
  static constexpr GUID value = {
      0xEE21A3AA, 0x976A, 0x4C70, {0x80, 0x3D, 0x08, 0x3E, 0xA5, 0x5B, 0xCB, 0xC4}};
};
template <>
struct InterfaceId<IGeocoordinateWithPositionData> {
  static constexpr GUID value = {
      0x95E634BE, 0xDBD6, 0x40AC, {0xB8, 0xF2, 0xA6, 0x5C, 0x03, 0x40, 0xD9, 0xA6}};
};

// The parameterized instances, with the signatures they are derived from.
inline constexpr const char kAsyncOperationAccessStatusSignature[] =
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
    "enum(Windows.Devices.Geolocation.GeolocationAccessStatus;i4))";
template <>
struct InterfaceId<IAsyncOperation<GeolocationAccessStatus>> {
  static constexpr GUID value = {
      0xDE2B24D0, 0xB726, 0x57B1, {0xA7, 0xC5, 0xE5, 0xA1, 0x39, 0x32, 0xB7, 0xDE}};
};

inline constexpr const char kAccessStatusHandlerSignature[] =
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "enum(Windows.Devices.Geolocation.GeolocationAccessStatus;i4))";
template <>
struct InterfaceId<IAsyncOperationCompletedHandler<GeolocationAccessStatus>> {
  static constexpr GUID value = {
      0xF3524C93, 0xE5C7, 0x5B88, {0xBE, 0xDB, 0xD3, 0xE6, 0x37, 0xCF, 0xF2, 0x71}};
};

inline constexpr const char kAsyncOperationGeopositionSignature[] =
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
    "rc(Windows.Devices.Geolocation.Geoposition;{c18d0454-7d41-4ff7-a957-9dffb4ef7f5b}))";
template <>
struct InterfaceId<IAsyncOperation<IGeoposition*>> {
  static constexpr GUID value = {
      0xEE73ECF0, 0x099D, 0x57E5, {0x84, 0x07, 0x5B, 0x32, 0xE5, 0xAF, 0x1C, 0xC4}};
};

inline constexpr const char kGeopositionHandlerSignature[] =
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.Geolocation.Geoposition;{c18d0454-7d41-4ff7-a957-9dffb4ef7f5b}))";
template <>
struct InterfaceId<IAsyncOperationCompletedHandler<IGeoposition*>> {
  static constexpr GUID value = {
      0x7668A704, 0x244E, 0x5E12, {0x8D, 0xCB, 0x92, 0xA3, 0x29, 0x9E, 0xBA, 0x26}};
};

}  // namespace tavlin::platform::windows::abi

#pragma GCC diagnostic pop
