/*
 * qorviWrapper: the console side of a link to a running viewer, as a C interface.
 *
 * Texts are UTF-8 and NUL-terminated. Results of requests: 0 success; 1 link down,
 * nothing sent; 2 the viewer answered a code greater than 0; -1 the viewer answered a
 * code less than 0, the send failed, or an argument was unusable; 3 a text output did
 * not fit its buffer. qk_conn_isconnected alone answers 1 for connected. Outputs are
 * written only when the result is 0.
 *
 * All functions of a state run on the thread that called qk_state_new (and, after each
 * qk_conn_connect, the thread that called it); callbacks run on that thread while it
 * retrieves window messages, possibly nested inside a request of the same state.
 */
#ifndef QORVIWRAPPER_H
#define QORVIWRAPPER_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(QORVI_BRIDGE_EXPORTS)
#    define QK_API __declspec(dllexport)
#  else
#    define QK_API
#  endif
#else
#  define QK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qk_state qk_state;

/* Connection events. */
typedef void (*qk_conn_callback)(qk_state* state);

/* Console callbacks: the viewer's requests. 0 means done; any other value fails the
 * request. Texts, cameras (16 doubles) and id arrays live until the callback returns. */
typedef int (*qk_console_ismodelloaded_callback)(qk_state* state, int* loaded);
typedef int (*qk_console_loadmodel_callback)(qk_state* state, const char* pvxPath, const double* camera, int force);
typedef int (*qk_console_selrelated_callback)(qk_state* state, const char** elemIds, int count);
typedef int (*qk_console_synccamera_callback)(qk_state* state, const double* camera);
typedef int (*qk_console_notifyready_callback)(qk_state* state, long hwnd);
typedef int (*qk_console_notifytermination_callback)(qk_state* state);
typedef int (*qk_console_notifywarning_callback)(qk_state* state, const char* message);
/* Both buffers hold 1024 zeroed bytes; leave at most 1023 bytes of text in each. */
typedef int (*qk_console_exportcheckresults_callback)(qk_state* state, const char* tmvPath, char* dataVersion,
                                                      char* timestamp);
typedef int (*qk_console_showwindow_callback)(qk_state* state, int visible);
typedef int (*qk_console_terminate_callback)(qk_state* state);

/* Completions of asynchronous viewer requests. */
typedef void (*qk_viewer_modelloadedasync_callback)(qk_state* state, int code, int busy);
typedef void (*qk_viewer_finished_callback)(qk_state* state);

/* State, information and connection. */
QK_API qk_state* qk_state_new(const char* consoleAppId, const char* viewerAppId);
QK_API void qk_state_delete(qk_state* state);
QK_API int qk_info_getinterfacever(void);
QK_API int qk_conn_connect(qk_state* state);
QK_API int qk_conn_disconnect(qk_state* state);
QK_API int qk_conn_isconnected(qk_state* state);
QK_API void qk_conn_setretrycount(qk_state* state, int retryCount);
QK_API void qk_conn_onconnected(qk_state* state, qk_conn_callback callback);
QK_API void qk_conn_ondisconnected(qk_state* state, qk_conn_callback callback);

/* Console callback setters; a null callback clears the one set before. */
QK_API void qk_console_onismodelloaded(qk_state* state, qk_console_ismodelloaded_callback callback);
QK_API void qk_console_onloadmodel(qk_state* state, qk_console_loadmodel_callback callback);
QK_API void qk_console_onselrelated(qk_state* state, qk_console_selrelated_callback callback);
QK_API void qk_console_onsynccamera(qk_state* state, qk_console_synccamera_callback callback);
QK_API void qk_console_onnotifyready(qk_state* state, qk_console_notifyready_callback callback);
QK_API void qk_console_onnotifytermination(qk_state* state, qk_console_notifytermination_callback callback);
QK_API void qk_console_onnotifywarning(qk_state* state, qk_console_notifywarning_callback callback);
QK_API void qk_console_onexportcheckresults(qk_state* state, qk_console_exportcheckresults_callback callback);
QK_API void qk_console_onshowwindow(qk_state* state, qk_console_showwindow_callback callback);
QK_API void qk_console_onterminate(qk_state* state, qk_console_terminate_callback callback);

/* Completion setters. */
QK_API void qk_viewer_onmodelloadedasync(qk_state* state, qk_viewer_modelloadedasync_callback callback);
QK_API void qk_viewer_onplayscriptfinished(qk_state* state, qk_viewer_finished_callback callback);
QK_API void qk_viewer_oncaptviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback);
QK_API void qk_viewer_onstartpairviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback);
QK_API void qk_viewer_onendpairviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback);

/* Requests without arguments. */
QK_API int qk_viewer_starthl(qk_state* state);
QK_API int qk_viewer_endhl(qk_state* state);
QK_API int qk_viewer_clearhl(qk_state* state);
QK_API int qk_viewer_aroundhl(qk_state* state);
QK_API int qk_viewer_endsec(qk_state* state);
QK_API int qk_viewer_unloadmodel(qk_state* state);
QK_API int qk_viewer_terminate(qk_state* state);
QK_API int qk_viewer_notifyafterchecking(qk_state* state);
QK_API int qk_viewer_notifyready(qk_state* state);
QK_API int qk_viewer_notifytermination(qk_state* state);
QK_API int qk_viewer_notifyreadyasync(qk_state* state);

/* Requests with values. Colours are 3 ints, vectors 3 doubles, matrices 16 doubles. */
QK_API int qk_viewer_zoomtohl(qk_state* state, double magnification);
QK_API int qk_viewer_showwindow(qk_state* state, int visible);
QK_API int qk_viewer_setshadingstate(qk_state* state, int shadingState);
QK_API int qk_viewer_setpairviewstate(qk_state* state, int synchronize, int singleView, int overlapping,
                                      int swapLeftAndRight);
QK_API int qk_viewer_setviewdir(qk_state* state, const double* viewPos, const double* viewDir, const double* viewUp);
QK_API int qk_viewer_startsec(qk_state* state, const double* position, const double* normal,
                              const double* rotateAxis);
QK_API int qk_viewer_setsecstate(qk_state* state, int showManipulator, int showSectionPlane, int showCap,
                                 int showIntersectionLine, int specifyCapColor, const int* capColor,
                                 const int* intersectionLineColor, int intersectionLineWeight);
QK_API int qk_viewer_setmodelviewproj(qk_state* state, const double* modelView, const double* projection);
QK_API int qk_viewer_exportpvxdata(qk_state* state, const char* pvxPath);
QK_API int qk_viewer_writetostorage(qk_state* state, const char* key, const char* filePath);
QK_API int qk_viewer_readfromstorage(qk_state* state, const char* key, const char* filePath);
QK_API int qk_viewer_settostorage(qk_state* state, const char* key, const char* value);
QK_API int qk_viewer_setproperty(qk_state* state, const char* key, const char* value);
QK_API int qk_viewer_notifymodelloaded(qk_state* state, const char* partName, const char* partNumber);
QK_API int qk_viewer_playscriptasync(qk_state* state, const char* script);

/* Highlights. Lists are arrays of count pointers. */
QK_API int qk_viewer_hlelems(qk_state* state, const int* color, const char** elemIds, int count, int contour,
                             int zoomable, const double* arrangement);
QK_API int qk_viewer_hlrefelems(qk_state* state, const char** elemIds, int count, int zoomable);
QK_API int qk_viewer_removehlelems(qk_state* state, const char** elemIds, int count, const double* arrangement);
QK_API int qk_viewer_hlarrow(qk_state* state, const int* color, const double* start, const double* end,
                             int doubleHeaded, int reverseHead, double headLength, int zoomable);
QK_API int qk_viewer_hlcircle(qk_state* state, const int* color, const double* center, const double* normal,
                              double radius, int zoomable);
QK_API int qk_viewer_hltext(qk_state* state, const int* color, const double* position, const char* text,
                            double width, double height, int zoomable);
QK_API int qk_viewer_hlpoints(qk_state* state, const int** colors, const double** points, int count,
                              const char** texts, int zoomable);
QK_API int qk_viewer_hlpolyline(qk_state* state, const int* color, const double** points, int count, int width,
                                int zoomable, int ignoreSection);
QK_API int qk_viewer_hlpolylines(qk_state* state, const int** colors, const double*** pointLists,
                                 const int* pointCounts, int count, int width, int zoomable, int ignoreSection);
QK_API int qk_viewer_hlpolygon(qk_state* state, const int** colors, const double** points, const double** normals,
                               int count, const int* pointIndices, int indexCount, const char** texts, int zoomable,
                               const double* arrangement);
/* From JSON files. Results: 2 colour file, 3 point (polygon) file, 4 text file unreadable;
 * hlpoints_f: 5 answer > 0; hlpolygon_f: 4 answer > 0, 5 normal file unreadable. */
QK_API int qk_viewer_hlpoints_f(qk_state* state, const char* colorPath, const char* pointPath, const char* textPath,
                                int zoomable);
QK_API int qk_viewer_hlpolygon_f(qk_state* state, const char* colorPath, const char* polygonPath,
                                 const char* normalPath, const char* textPath, int zoomable,
                                 const double* arrangement);

/* Requests with outputs. Text outputs take a buffer size in bytes, NUL included. */
QK_API int qk_viewer_ismodelloaded(qk_state* state, int* loaded);
QK_API int qk_viewer_notifybeforechecking(qk_state* state, int* stop);
QK_API int qk_viewer_getshadingstate(qk_state* state, int* shadingState);
QK_API int qk_viewer_getmodelviewproj(qk_state* state, double* modelView, double* projection);
QK_API int qk_viewer_getsec(qk_state* state, int* active, double* position, double* normal, double* rotateAxis);
QK_API int qk_viewer_getdatainfo(qk_state* state, size_t size, char* componentName, char* dataVersion);
QK_API int qk_viewer_getfromstorage(qk_state* state, const char* key, size_t size, char* value);
QK_API int qk_viewer_getproperty(qk_state* state, const char* key, size_t size, char* value);
QK_API int qk_viewer_getviewertype(qk_state* state, size_t size, char* viewerType);

/* Synchronous forms resend every 500 ms while the viewer answers busy (-999);
 * asynchronous forms post once (0 posted, -1 not posted). */
QK_API int qk_viewer_setcamera(qk_state* state, const double* camera);
QK_API int qk_viewer_setcameraasync(qk_state* state, const double* camera);
QK_API int qk_viewer_loadmodel(qk_state* state, const char* pvxPath, const double* camera, int force);
QK_API int qk_viewer_loadmodelasync(qk_state* state, const char* pvxPath, const double* camera, int force);
QK_API int qk_viewer_startpairview(qk_state* state, const char* applicationName2nd, const char* pvxPath2nd);
QK_API int qk_viewer_startpairviewasync(qk_state* state, const char* applicationName2nd, const char* pvxPath2nd);
QK_API int qk_viewer_endpairview(qk_state* state);
QK_API int qk_viewer_endpairviewasync(qk_state* state);
/* camera: in and out (16 doubles), or null. */
QK_API int qk_viewer_captview(qk_state* state, const char* imgPath, double* camera, int width, int height);
QK_API int qk_viewer_captviewasync(qk_state* state, const char* imgPath, double* camera, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* QORVIWRAPPER_H */
