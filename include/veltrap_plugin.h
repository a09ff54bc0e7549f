/*
 * veltrap_plugin.h: the whole boundary between veltrap.dll and its host.
 *
 * Every record here is a binary interface with a closed host program: field
 * order, widths and offsets are fixed. On the target (32-bit Windows) every
 * pointer is 4 bytes and every integer little-endian; the layouts are checked
 * at compile time below. The same declarations also compile natively (64-bit)
 * for the sanitizer and fuzzing builds, where only the field order holds.
 */
#ifndef VELTRAP_PLUGIN_H
#define VELTRAP_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELTRAP_CDECL __cdecl
#else
#define VELTRAP_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One parsed header of a message, owned by the host. */
typedef struct HDRFIELD {
    const char* name;            /* header name without the colon */
    const char* value;           /* header value */
    const void* hostData;        /* never read by the plug-in */
    const struct HDRFIELD* next; /* null at the end of the list */
} HDRFIELD;

/* A message's header list; the plug-in reads only its first field. */
typedef struct MSGHDR {
    const HDRFIELD* first; /* null for a message without headers */
} MSGHDR;

/* The service message, travelling in both directions. */
typedef struct SERVICEMSG {
    uint32_t size;        /* 20 in every message the plug-in builds */
    const char* name;     /* "Spamihilator" in every message the plug-in builds */
    uint32_t service;     /* one of the SVC_ codes */
    int16_t param;        /* signed 16-bit parameter */
    uint16_t alignment;   /* not set, not read */
    void* data;           /* meaning depends on the service */
} SERVICEMSG;

/* The setting request carried in SERVICEMSG.data by the two setting services. */
typedef struct SETTINGREQ {
    uint32_t size;      /* 20 */
    void* instance;     /* the plug-in's module handle */
    const char* key;    /* setting name */
    char* value;        /* read: buffer the host fills; write: the NUL-terminated value */
    uint32_t valueSize; /* read: capacity of the buffer */
} SETTINGREQ;

/* Service codes. */
#define SVC_HOST_CALLBACK 0u          /* host -> plug-in: data is the host's SendService */
#define SVC_GET_NAME 1u               /* host -> plug-in: returns the address of the name */
#define SVC_LEARN 5u                  /* host -> plug-in: data is a raw header block, param the verdict */
#define SVC_REPORT 0x10000003u        /* plug-in -> host: param msgId & 0xFFFF, data the bad addresses */
#define SVC_WRITE_SETTING 0x10000008u /* plug-in -> host: data is a SETTINGREQ */
#define SVC_READ_SETTING 0x10000009u  /* plug-in -> host: data is a SETTINGREQ; 0 means delivered */

/* The host's service function. */
typedef int32_t(VELTRAP_CDECL* SendServiceFn)(SERVICEMSG* msg);

/* The four entry points, C calling convention. */
typedef int(VELTRAP_CDECL* PluginInitFn)(void);
typedef void(VELTRAP_CDECL* PluginFreeFn)(void);
typedef void(VELTRAP_CDECL* PluginConfigFn)(void* parentWindow);
typedef int(VELTRAP_CDECL* PluginIsSpamHdrFn)(uint32_t msgId, const MSGHDR* hdr, double* score);

/* The static info record the host takes from GetSpamCheckPluginInfo. */
typedef struct spamcheckplugininfo {
    uint32_t firstWord;  /* 0x00000200 */
    uint32_t secondWord; /* 0x00000908 */
    char name[80];
    char author[80];
    char description[80];
    PluginInitFn init;
    PluginFreeFn free;
    PluginConfigFn config;
    PluginIsSpamHdrFn isSpamHdr;
    uint32_t reserved[3]; /* all zero */
} spamcheckplugininfo;

/* The two exported functions (ordinal 1 and 2, undecorated names). */
typedef intptr_t(VELTRAP_CDECL* ReceiveServiceFn)(SERVICEMSG* msg);
typedef const spamcheckplugininfo*(VELTRAP_CDECL* GetSpamCheckPluginInfoFn)(void);

intptr_t VELTRAP_CDECL ReceiveService(SERVICEMSG* msg);
const spamcheckplugininfo* VELTRAP_CDECL GetSpamCheckPluginInfo(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HDRFIELD) == 16 && offsetof(HDRFIELD, next) == 12, "HDRFIELD layout");
static_assert(sizeof(SERVICEMSG) == 20, "SERVICEMSG is 20 bytes");
static_assert(offsetof(SERVICEMSG, service) == 8 && offsetof(SERVICEMSG, param) == 12 &&
                  offsetof(SERVICEMSG, data) == 16,
              "SERVICEMSG layout");
static_assert(sizeof(SETTINGREQ) == 20 && offsetof(SETTINGREQ, valueSize) == 16, "SETTINGREQ layout");
static_assert(offsetof(spamcheckplugininfo, name) == 8 && offsetof(spamcheckplugininfo, author) == 88 &&
                  offsetof(spamcheckplugininfo, description) == 168,
              "info record text fields");
static_assert(offsetof(spamcheckplugininfo, init) == 248 && offsetof(spamcheckplugininfo, free) == 252 &&
                  offsetof(spamcheckplugininfo, config) == 256 &&
                  offsetof(spamcheckplugininfo, isSpamHdr) == 260,
              "info record entry points");
static_assert(offsetof(spamcheckplugininfo, reserved) == 264 && sizeof(spamcheckplugininfo) == 276,
              "info record is 276 bytes");
#endif

#endif /* VELTRAP_PLUGIN_H */
