/* ZAMWP: WordPerfect 5.x markup exit of the translation workbench.
 *
 * The host calls these four functions by name. ZAMPRESEG2 turns a
 * WordPerfect document into tagged text before segmentation;
 * ZAMPOSTUNSEG2 turns the translated tagged text back into a document in
 * place. The other two exports take part in the pipeline and do nothing.
 */
#ifndef ZAMWP_ZAMWP_H
#define ZAMWP_ZAMWP_H

#include <stdint.h>

#if defined(_WIN32)
#define ZAMWP_CALL __stdcall
#if defined(ZAMWP_BUILDING)
#define ZAMWP_API __declspec(dllexport)
#else
#define ZAMWP_API
#endif
#else
#define ZAMWP_CALL
#if defined(ZAMWP_BUILDING)
#define ZAMWP_API __attribute__((visibility("default")))
#else
#define ZAMWP_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A host window handle (HWND on Windows); 0 for none. */
typedef void* ZAMWP_WINDOW;

/* Forward run. tempPath receives the path of the tagged text (the document
 * path with its extension replaced by "$$$"); it must hold 144 characters.
 * Returns 1 when the tagged text was written, otherwise 0. */
ZAMWP_API uint32_t ZAMWP_CALL ZAMPRESEG2(uint32_t host1, uint32_t host2, uint32_t host3, const char* documentPath,
                                         char* tempPath, uint16_t* zeroOut, ZAMWP_WINDOW progressWindow,
                                         uint16_t* stopFlag);

/* Does nothing; returns 1. */
ZAMWP_API uint16_t ZAMWP_CALL ZAMPOSTSEG(uint32_t host1, uint32_t host2, uint32_t host3, uint32_t host4, uint32_t host5,
                                         uint32_t host6);

/* Sets *zeroOut to 0; returns 1. */
ZAMWP_API uint16_t ZAMWP_CALL ZAMPREUNSEG(uint32_t host1, uint32_t host2, uint32_t host3, uint32_t host4,
                                          uint32_t host5, uint32_t host6, uint16_t* zeroOut);

/* Backward run. documentPath holds the tagged text on entry and the
 * WordPerfect document on success. Returns 1 on success, otherwise 0. */
ZAMWP_API uint32_t ZAMWP_CALL ZAMPOSTUNSEG2(uint32_t host1, uint32_t host2, uint32_t host3, const char* documentPath,
                                            uint32_t host5, uint16_t* stopFlag);

#ifdef __cplusplus
}
#endif

#endif
