// COM interfaces and run-time functions for the Linux build.
//
// Interfaces are abstract classes whose virtual functions are declared in the
// published slot order and have no virtual destructor, so the vtable of each
// matches the Windows one slot for slot. The classes are C++ only: C sees
// every interface as an incomplete type it can hold a pointer to, and has
// the structures, constants and run-time functions.
#pragma once

#include "orvane/linux/wintypes.h"

#ifndef __cplusplus
// In C these names stay incomplete types, so code can pass the pointers around but cannot call a
// method or take a size. An interface named in a declaration that C also compiles needs an entry
// here, or that declaration fails to parse in C.
typedef struct IClassFactory IClassFactory;
typedef struct IMalloc IMalloc;
typedef struct IEnumString IEnumString;
typedef struct IEnumUnknown IEnumUnknown;
typedef struct IEnumGUID IEnumGUID;
typedef struct IEnumConnections IEnumConnections;
typedef struct IConnectionPoint IConnectionPoint;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;
typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IStream IStream;
typedef struct IStorage IStorage;
typedef struct IMoniker IMoniker;
typedef struct IAdviseSink IAdviseSink;
typedef struct IEnumFORMATETC IEnumFORMATETC;
typedef struct IEnumSTATDATA IEnumSTATDATA;
typedef struct IDataObject IDataObject;
#endif

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
// An alias rather than a second DEFINE_GUID, so the all-zero identifier has a single definition
// under three names.
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
// These values are a binary contract: QueryInterface picks an interface by comparing all 16 bytes,
// so one changed digit makes callers built with the published value miss it. Many of the
// identifiers here share the tail C0...46 and differ only in the first field.
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumUnknown, 0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumString, 0x00000101, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumFORMATETC, 0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumSTATDATA, 0x00000105, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistFile, 0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IAdviseSink, 0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumGUID, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// The four connection point identifiers differ only in the last digit of the first field, 4 to 7,
// and that order is not the order in which the interfaces are declared below.
DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);
DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);
DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

#ifdef __cplusplus
// These three methods take vtable slots 0 to 2 of every interface here, so a derived interface's
// own methods start at slot 3. Adding a virtual function or a virtual destructor would shift all
// of them.
struct IUnknown {
  // A successful call hands out a counted reference, which the caller gives back with Release.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;
};

struct IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, void** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, LONG* rgDispId) PURE;
  // Slot 6, at byte 48 of the vtable with 8-byte pointers. The void* parameters stand where
  // Windows has typed structure pointers; a pointer is passed the same way whatever it points to,
  // so the call stays compatible.
  STDMETHOD(Invoke)(LONG dispIdMember, REFIID riid, LCID lcid, WORD wFlags, void* pDispParams,
                    VARIANT* pVarResult, void* pExcepInfo, UINT* puArgErr) PURE;
};

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};

struct IMalloc : public IUnknown {
  // The methods of this interface use STDMETHOD_ because they return plain values, not an HRESULT;
  // a failed allocation shows as a null pointer.
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;
};

struct IEnumString : public IUnknown {
  // Each string returned is a separate task allocation that the caller frees with CoTaskMemFree.
  // Fewer than celt items gives S_FALSE, which SUCCEEDED also accepts, so loops must look at the
  // count or compare with S_OK.
  STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumString** ppenum) PURE;
};

struct IEnumUnknown : public IUnknown {
  // Each pointer written to rgelt carries its own reference, so the caller releases as many as
  // pceltFetched reports.
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) PURE;
};

// The enumerator of GUIDs (class identifiers, categories) of comcat.h.
struct IEnumGUID : public IUnknown {
  // GUIDs are copied into the caller's array by value, so unlike the two enumerators above nothing
  // has to be freed or released afterwards.
  STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumGUID** ppenum) PURE;
};
#endif  // __cplusplus

// These aliases stand outside the C++ guard, so they need the interface names in both languages:
// from the structs above in C++, and from the typedefs at the top or wintypes.h in C.
typedef IUnknown* LPUNKNOWN;
typedef IClassFactory* LPCLASSFACTORY;
typedef IMalloc* LPMALLOC;
typedef IEnumString* LPENUMSTRING;
typedef IEnumUnknown* LPENUMUNKNOWN;
typedef IEnumGUID* LPENUMGUID;

// ---------------------------------------------------------------------------
// Connection points

typedef struct tagCONNECTDATA {
  // In an entry returned by IEnumConnections::Next this is a counted reference that the caller
  // releases.
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA, *LPCONNECTDATA;

#ifdef __cplusplus
struct IConnectionPoint;
// Needed before its definition because IConnectionPoint::GetConnectionPointContainer takes a
// pointer to it, while the container's own methods refer back to IConnectionPoint.
struct IConnectionPointContainer;

struct IEnumConnections : public IUnknown {
  STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;
};

struct IConnectionPoint : public IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  // The sink arrives as a plain IUnknown and the connection point asks it for the interface it
  // calls. The cookie written here is what Unadvise needs to end the connection, so the caller
  // must keep it.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;
};

struct IEnumConnectionPoints : public IUnknown {
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;
};

struct IConnectionPointContainer : public IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;
};
#endif  // __cplusplus

// ---------------------------------------------------------------------------
// Data objects (the DA 1.0 stream transfer)

typedef struct tagDVTARGETDEVICE {
  // Counts the whole block including the names and data behind the header. Copies must use this
  // value, since sizeof covers only the first byte of tdData.
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  // Start of a variable-length tail; the offsets above count from the start of the structure, not
  // from here.
  BYTE tdData[1];
} DVTARGETDEVICE;

typedef struct tagFORMATETC {
  // Two bytes, then six of padding so that ptd is aligned to 8. The fields end at byte 28 and
  // trailing padding brings the size to 32, as asserted below.
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  // In a request this may combine several TYMED bits, for example TYMED_HGLOBAL | TYMED_ISTREAM =
  // 5; the STGMEDIUM that answers it names the one used.
  DWORD tymed;
} FORMATETC, *LPFORMATETC;

#ifdef __cplusplus
struct IStream;
struct IStorage;
struct IMoniker;
#endif

ORV_NAMELESS typedef struct tagSTGMEDIUM {
  // Says which union member is valid. It must be checked before the union is read, because all the
  // members share the same 8 bytes.
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HMETAFILEPICT hMetaFilePict;
    HENHMETAFILE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // Decides who frees the medium: when null, the receiver frees the storage itself; otherwise the
  // provider keeps control and is told through Release on this pointer.
  IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

// These checks stop the build if packing or a field type changes a layout. They hold for 8-byte
// pointers only; with 4-byte pointers FORMATETC would come to 20 bytes.
ORV_STATIC_ASSERT(sizeof(FORMATETC) == 32, "FORMATETC has the 64-bit Windows layout");
ORV_STATIC_ASSERT(sizeof(STGMEDIUM) == 24, "STGMEDIUM has the 64-bit Windows layout");
ORV_STATIC_ASSERT(sizeof(CONNECTDATA) == 16, "CONNECTDATA has the 64-bit Windows layout");

enum tagTYMED {
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
  TYMED_NULL = 0
};
enum tagDVASPECT { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
// Bits that can be combined in DAdvise's advf: ADVF_PRIMEFIRST | ADVF_ONLYONCE = 6 asks for one
// immediate notification and then ends the connection.
enum tagADVF { ADVF_NODATA = 1, ADVF_PRIMEFIRST = 2, ADVF_ONLYONCE = 4, ADVF_DATAONSTOP = 64 };
enum tagDATADIR { DATADIR_GET = 1, DATADIR_SET = 2 };

#ifdef __cplusplus
struct IAdviseSink : public IUnknown {
  // The notifications return void, so a sink cannot report failure. The medium still belongs to
  // the sender; a sink that needs the data later has to copy it before returning.
  STDMETHOD_(void, OnDataChange)(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) PURE;
  STDMETHOD_(void, OnViewChange)(DWORD dwAspect, LONG lindex) PURE;
  STDMETHOD_(void, OnRename)(IMoniker* pmk) PURE;
  STDMETHOD_(void, OnSave)() PURE;
  STDMETHOD_(void, OnClose)() PURE;
};
#endif  // __cplusplus
typedef IAdviseSink* LPADVISESINK;

typedef struct tagSTATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  // The value DAdvise gave out for this connection, and the one DUnadvise takes.
  DWORD dwConnection;
} STATDATA;

#ifdef __cplusplus
struct IEnumFORMATETC : public IUnknown {
  // A returned element may have a separately allocated ptd, which the caller frees with
  // CoTaskMemFree.
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) PURE;
};

struct IEnumSTATDATA : public IUnknown {
  STDMETHOD(Next)(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATDATA** ppenum) PURE;
};

struct IDataObject : public IUnknown {
  // Here the data object supplies the medium and the caller releases it; in GetDataHere the caller
  // supplies the storage and keeps it.
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) PURE;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) PURE;
  // With fRelease TRUE a successful call passes ownership of the medium to the data object; with
  // FALSE the caller still has to free it.
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) PURE;
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) PURE;
  STDMETHOD(DUnadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) PURE;
};
#endif  // __cplusplus
typedef IDataObject* LPDATAOBJECT;

// ---------------------------------------------------------------------------
// COM run time

typedef enum tagCOINIT {
  COINIT_APARTMENTTHREADED = 0x2,
  // Zero, so it cannot be tested with a bit mask; what selects it is the absence of
  // COINIT_APARTMENTTHREADED.
  COINIT_MULTITHREADED = 0x0,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  // The four contexts above together: 0x1 + 0x2 + 0x4 + 0x10 = 0x17. CLSCTX_SERVER leaves out the
  // handler and comes to 0x15.
  CLSCTX_ALL = 0x17
} CLSCTX;
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagREGCLS {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  // A modifier bit added to one of the modes, as in REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED = 5.
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8
} REGCLS;

// The authentication and impersonation levels are ordered numbers, not bits, so they must not be
// combined with |.
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_AUTHN_LEVEL_PKT 4
#define RPC_C_AUTHN_LEVEL_PKT_INTEGRITY 5
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_IMP_LEVEL_DELEGATE 4
#define EOAC_NONE 0

// CoGetMalloc's only memory context.
#define MEMCTX_TASK 1

typedef void* PSECURITY_DESCRIPTOR;
// Never completed here, so callers can pass a pointer, such as null, but cannot build an entry
// from this header.
typedef struct tagSOLE_AUTHENTICATION_SERVICE SOLE_AUTHENTICATION_SERVICE;

// Each successful initialisation, S_FALSE included, is paired with one CoUninitialize on the same
// thread.
ORV_PLATFORM_API HRESULT CoInitialize(LPVOID pvReserved);
ORV_PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
ORV_PLATFORM_API void CoUninitialize(void);
ORV_PLATFORM_API HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                                              SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                                              DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                                              DWORD dwCapabilities, void* pReserved3);
ORV_PLATFORM_API HRESULT CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc);
ORV_PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T cb);
// The block may move, so only the returned pointer is valid after success; on failure the old
// block stays allocated and still has to be freed.
ORV_PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
ORV_PLATFORM_API void CoTaskMemFree(LPVOID pv);
// The value stored through lpdwRegister is the only handle CoRevokeClassObject accepts, so it must
// be kept for as long as the class is registered.
ORV_PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext,
                                               DWORD flags, LPDWORD lpdwRegister);
ORV_PLATFORM_API HRESULT CoRevokeClassObject(DWORD dwRegister);
ORV_PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                          LPVOID* ppv);
ORV_PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                          REFIID riid, LPVOID* ppv);
ORV_PLATFORM_API HRESULT CoFileTimeNow(FILETIME* lpFileTime);

// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters and the terminator).
ORV_PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
ORV_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
ORV_PLATFORM_API HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
