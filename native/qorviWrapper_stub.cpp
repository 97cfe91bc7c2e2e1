// Placeholder bodies: every export answers as a link that is down until filled in.
#include "qorviWrapper.h"

extern "C" {

// Gives every export of the C interface a body that never reaches a viewer: state creation returns
// null, requests and connection calls return 1, qk_conn_isconnected returns 0, the setters and
// delete do nothing, and the interface version is 2. No argument is read, so none is checked.
qk_state* qk_state_new(const char*, const char*) { return nullptr; }
// Accepts any pointer, null included, and frees nothing.
void qk_state_delete(qk_state*) {}
// Reports 2, the version the tests expect from qk_info_getinterfacever.
int qk_info_getinterfacever(void) { return 2; }
// 1 is the answer the tests expect from a state that cannot connect.
int qk_conn_connect(qk_state*) { return 1; }
int qk_conn_disconnect(qk_state*) { return 1; }
// 0 here means not connected, the same answer given for an unusable state.
int qk_conn_isconnected(qk_state*) { return 0; }
// Retry count and callbacks are dropped, so no callback ever runs.
void qk_conn_setretrycount(qk_state*, int) {}
void qk_conn_onconnected(qk_state*, qk_conn_callback) {}
void qk_conn_ondisconnected(qk_state*, qk_conn_callback) {}
void qk_console_onismodelloaded(qk_state*, qk_console_ismodelloaded_callback) {}
void qk_console_onloadmodel(qk_state*, qk_console_loadmodel_callback) {}
void qk_console_onselrelated(qk_state*, qk_console_selrelated_callback) {}
void qk_console_onsynccamera(qk_state*, qk_console_synccamera_callback) {}
void qk_console_onnotifyready(qk_state*, qk_console_notifyready_callback) {}
void qk_console_onnotifytermination(qk_state*, qk_console_notifytermination_callback) {}
void qk_console_onnotifywarning(qk_state*, qk_console_notifywarning_callback) {}
void qk_console_onexportcheckresults(qk_state*, qk_console_exportcheckresults_callback) {}
void qk_console_onshowwindow(qk_state*, qk_console_showwindow_callback) {}
void qk_console_onterminate(qk_state*, qk_console_terminate_callback) {}
void qk_viewer_onmodelloadedasync(qk_state*, qk_viewer_modelloadedasync_callback) {}
void qk_viewer_onplayscriptfinished(qk_state*, qk_viewer_finished_callback) {}
void qk_viewer_oncaptviewasyncfinished(qk_state*, qk_viewer_finished_callback) {}
void qk_viewer_onstartpairviewasyncfinished(qk_state*, qk_viewer_finished_callback) {}
void qk_viewer_onendpairviewasyncfinished(qk_state*, qk_viewer_finished_callback) {}
// Every request returns 1, the answer the tests require from a link that is down.
int qk_viewer_starthl(qk_state*) { return 1; }
int qk_viewer_endhl(qk_state*) { return 1; }
int qk_viewer_clearhl(qk_state*) { return 1; }
int qk_viewer_aroundhl(qk_state*) { return 1; }
int qk_viewer_endsec(qk_state*) { return 1; }
int qk_viewer_unloadmodel(qk_state*) { return 1; }
int qk_viewer_terminate(qk_state*) { return 1; }
int qk_viewer_notifyafterchecking(qk_state*) { return 1; }
int qk_viewer_notifyready(qk_state*) { return 1; }
int qk_viewer_notifytermination(qk_state*) { return 1; }
// The asynchronous forms answer 1 like the synchronous ones and post nothing, so no completion
// callback could fire.
int qk_viewer_notifyreadyasync(qk_state*) { return 1; }
int qk_viewer_zoomtohl(qk_state*, double) { return 1; }
int qk_viewer_showwindow(qk_state*, int) { return 1; }
int qk_viewer_setshadingstate(qk_state*, int) { return 1; }
int qk_viewer_setpairviewstate(qk_state*, int, int, int, int) { return 1; }
int qk_viewer_setviewdir(qk_state*, const double*, const double*, const double*) { return 1; }
int qk_viewer_startsec(qk_state*, const double*, const double*, const double*) { return 1; }
int qk_viewer_setsecstate(qk_state*, int, int, int, int, int, const int*, const int*, int) { return 1; }
int qk_viewer_setmodelviewproj(qk_state*, const double*, const double*) { return 1; }
int qk_viewer_exportpvxdata(qk_state*, const char*) { return 1; }
int qk_viewer_writetostorage(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_readfromstorage(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_settostorage(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_setproperty(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_notifymodelloaded(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_playscriptasync(qk_state*, const char*) { return 1; }
// List arguments are never walked, so a null list with a nonzero count returns 1 here rather than
// -1.
int qk_viewer_hlelems(qk_state*, const int*, const char**, int, int, int, const double*) { return 1; }
int qk_viewer_hlrefelems(qk_state*, const char**, int, int) { return 1; }
int qk_viewer_removehlelems(qk_state*, const char**, int, const double*) { return 1; }
int qk_viewer_hlarrow(qk_state*, const int*, const double*, const double*, int, int, double, int) { return 1; }
int qk_viewer_hlcircle(qk_state*, const int*, const double*, const double*, double, int) { return 1; }
int qk_viewer_hltext(qk_state*, const int*, const double*, const char*, double, double, int) { return 1; }
int qk_viewer_hlpoints(qk_state*, const int**, const double**, int, const char**, int) { return 1; }
int qk_viewer_hlpolyline(qk_state*, const int*, const double**, int, int, int, int) { return 1; }
int qk_viewer_hlpolylines(qk_state*, const int**, const double***, const int*, int, int, int, int) { return 1; }
int qk_viewer_hlpolygon(qk_state*, const int**, const double**, const double**, int, const int*, int, const char**, int, const double*) { return 1; }
// No file is opened, so the step codes 2 to 5 of the file forms never occur.
int qk_viewer_hlpoints_f(qk_state*, const char*, const char*, const char*, int) { return 1; }
int qk_viewer_hlpolygon_f(qk_state*, const char*, const char*, const char*, const char*, int, const double*) { return 1; }
// Output pointers are left untouched, as the tests require of every request on a down link.
int qk_viewer_ismodelloaded(qk_state*, int*) { return 1; }
int qk_viewer_notifybeforechecking(qk_state*, int*) { return 1; }
int qk_viewer_getshadingstate(qk_state*, int*) { return 1; }
int qk_viewer_getmodelviewproj(qk_state*, double*, double*) { return 1; }
int qk_viewer_getsec(qk_state*, int*, double*, double*, double*) { return 1; }
// Buffers get nothing, not even a terminator.
int qk_viewer_getdatainfo(qk_state*, size_t, char*, char*) { return 1; }
int qk_viewer_getfromstorage(qk_state*, const char*, size_t, char*) { return 1; }
// A size of 0 with a null buffer also returns 1.
int qk_viewer_getproperty(qk_state*, const char*, size_t, char*) { return 1; }
int qk_viewer_getviewertype(qk_state*, size_t, char*) { return 1; }
int qk_viewer_setcamera(qk_state*, const double*) { return 1; }
int qk_viewer_setcameraasync(qk_state*, const double*) { return 1; }
// No busy retry happens: the answer is 1 at once.
int qk_viewer_loadmodel(qk_state*, const char*, const double*, int) { return 1; }
int qk_viewer_loadmodelasync(qk_state*, const char*, const double*, int) { return 1; }
int qk_viewer_startpairview(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_startpairviewasync(qk_state*, const char*, const char*) { return 1; }
int qk_viewer_endpairview(qk_state*) { return 1; }
int qk_viewer_endpairviewasync(qk_state*) { return 1; }
// The camera array passed in keeps its values.
int qk_viewer_captview(qk_state*, const char*, double*, int, int) { return 1; }
int qk_viewer_captviewasync(qk_state*, const char*, double*, int, int) { return 1; }

} // extern "C"
