/*
 * Holds one row per request of the C interface. Each row pairs a name with a lambda that calls the
 * matching qk_viewer function on a given state with fixed, valid arguments, so a test can loop
 * over every request. The output pointers of a call point into one Outputs record, which is filled
 * with sentinels when it is built; Untouched() then tells whether the call wrote anything. A
 * caller builds a fresh Outputs, runs a row's call with it and checks both the returned code and
 * the record. The argument arrays are function statics shared by every row and every call.
 */
#pragma once
// Every request of the C interface with valid arguments, for tables that must
// cover them all. Outputs go to one sentinel-filled record.
#include "qorviWrapper.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace btest {

// The record that every output argument points into; each member starts at a sentinel so that a
// write shows up as a change.
struct Outputs
{
    // -7 is the sentinel for the int outputs, such as the flag that ismodelloaded writes through
    // &o.i1.
    int i1 = -7, i2 = -7;
    // Sixteen doubles each, the size of the matrix m that the setters take; getmodelviewproj is
    // given d1 and d2, and getsec is given all three.
    double d1[16], d2[16], d3[16];
    // Rows pass sizeof o.t1, so the callee is told that the text buffer holds 32 bytes.
    char t1[32], t2[32];
    // Fills every double with -7 and every text byte with 'x', so a freshly built record always
    // compares equal to another fresh one.
    Outputs()
    {
        // The braced list holds the three arrays as double pointers, so one loop covers all 48
        // values.
        for (double* d : {d1, d2, d3})
            for (int k = 0; k < 16; ++k)
                d[k] = -7;
        // The buffers get no terminating NUL, so even an empty string written by a callee changes
        // the first byte and is noticed.
        std::memset(t1, 'x', sizeof t1);
        std::memset(t2, 'x', sizeof t2);
    }
    // Compares every byte against a record built the same way. A callee that writes back the
    // sentinel value itself, such as -7 into i1, is not noticed.
    bool Untouched() const
    {
        const Outputs fresh;
        return std::memcmp(this, &fresh, sizeof(Outputs)) == 0;
    }
};

// The name is used in reports. The call returns the C function's int result unchanged.
struct RequestRow
{
    const char* name;
    std::function<int(qk_state*, Outputs&)> call;
};

// Point files named here need not exist: with the link down nothing is opened.
inline std::vector<RequestRow> AllRequests()
{
    // These are function statics so the captureless lambdas can use them without capturing, and
    // the pointers stay valid after AllRequests returns.
    static const int red[3] = {255, 0, 0};
    // Two pointers to the same colour, for calls that take one colour per item together with a
    // count of 2.
    static const int* colors[2] = {red, red};
    static const double p[3] = {1, 2, 3};
    static const double* points[2] = {p, p};
    // Two lists, each holding the two pointers to p; counts gives 2 points for each list.
    static const double** lists[2] = {points, points};
    static const int counts[2] = {2, 2};
    // Three indices into the two points, passed to hlpolygon with the count 3.
    static const int indices[3] = {0, 1, 1};
    // Two ids, always passed with the count 2.
    static const char* ids[2] = {"a", "b"};
    // The 4x4 identity written as sixteen doubles, used wherever a request takes a matrix.
    static const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Rows without outputs ignore the Outputs parameter. Rows that read something pass pointers
    // into o, and each text buffer goes with its own size from sizeof.
    return {
        {"starthl", [](qk_state* s, Outputs&) { return qk_viewer_starthl(s); }},
        {"endhl", [](qk_state* s, Outputs&) { return qk_viewer_endhl(s); }},
        {"clearhl", [](qk_state* s, Outputs&) { return qk_viewer_clearhl(s); }},
        {"aroundhl", [](qk_state* s, Outputs&) { return qk_viewer_aroundhl(s); }},
        {"endsec", [](qk_state* s, Outputs&) { return qk_viewer_endsec(s); }},
        {"unloadmodel", [](qk_state* s, Outputs&) { return qk_viewer_unloadmodel(s); }},
        {"terminate", [](qk_state* s, Outputs&) { return qk_viewer_terminate(s); }},
        {"notifyafterchecking", [](qk_state* s, Outputs&) { return qk_viewer_notifyafterchecking(s); }},
        {"notifyready", [](qk_state* s, Outputs&) { return qk_viewer_notifyready(s); }},
        {"notifytermination", [](qk_state* s, Outputs&) { return qk_viewer_notifytermination(s); }},
        {"notifyreadyasync", [](qk_state* s, Outputs&) { return qk_viewer_notifyreadyasync(s); }},
        {"zoomtohl", [](qk_state* s, Outputs&) { return qk_viewer_zoomtohl(s, 2.0); }},
        {"showwindow", [](qk_state* s, Outputs&) { return qk_viewer_showwindow(s, 1); }},
        {"setshadingstate", [](qk_state* s, Outputs&) { return qk_viewer_setshadingstate(s, 2); }},
        {"setpairviewstate", [](qk_state* s, Outputs&) { return qk_viewer_setpairviewstate(s, 1, 0, 1, 0); }},
        {"setviewdir", [](qk_state* s, Outputs&) { return qk_viewer_setviewdir(s, p, p, p); }},
        {"startsec", [](qk_state* s, Outputs&) { return qk_viewer_startsec(s, p, p, p); }},
        {"setsecstate", [](qk_state* s, Outputs&) { return qk_viewer_setsecstate(s, 1, 1, 1, 1, 1, red, red, 2); }},
        {"setmodelviewproj", [](qk_state* s, Outputs&) { return qk_viewer_setmodelviewproj(s, m, m); }},
        {"exportpvxdata", [](qk_state* s, Outputs&) { return qk_viewer_exportpvxdata(s, "a.pvx"); }},
        {"writetostorage", [](qk_state* s, Outputs&) { return qk_viewer_writetostorage(s, "k", "f"); }},
        {"readfromstorage", [](qk_state* s, Outputs&) { return qk_viewer_readfromstorage(s, "k", "f"); }},
        {"settostorage", [](qk_state* s, Outputs&) { return qk_viewer_settostorage(s, "k", "v"); }},
        {"setproperty", [](qk_state* s, Outputs&) { return qk_viewer_setproperty(s, "k", "v"); }},
        {"notifymodelloaded", [](qk_state* s, Outputs&) { return qk_viewer_notifymodelloaded(s, "n", "1"); }},
        {"playscriptasync", [](qk_state* s, Outputs&) { return qk_viewer_playscriptasync(s, "{}"); }},
        {"hlelems", [](qk_state* s, Outputs&) { return qk_viewer_hlelems(s, red, ids, 2, 1, 1, m); }},
        {"hlrefelems", [](qk_state* s, Outputs&) { return qk_viewer_hlrefelems(s, ids, 2, 1); }},
        {"removehlelems", [](qk_state* s, Outputs&) { return qk_viewer_removehlelems(s, ids, 2, m); }},
        {"hlarrow", [](qk_state* s, Outputs&) { return qk_viewer_hlarrow(s, red, p, p, 0, 0, 1.0, 1); }},
        {"hlcircle", [](qk_state* s, Outputs&) { return qk_viewer_hlcircle(s, red, p, p, 1.0, 1); }},
        {"hltext", [](qk_state* s, Outputs&) { return qk_viewer_hltext(s, red, p, "t", 1.0, 1.0, 1); }},
        {"hlpoints", [](qk_state* s, Outputs&) { return qk_viewer_hlpoints(s, colors, points, 2, ids, 1); }},
        {"hlpolyline", [](qk_state* s, Outputs&) { return qk_viewer_hlpolyline(s, red, points, 2, 1, 1, 0); }},
        {"hlpolylines",
         [](qk_state* s, Outputs&) { return qk_viewer_hlpolylines(s, colors, lists, counts, 2, 1, 1, 0); }},
        {"hlpolygon",
         [](qk_state* s, Outputs&) {
             // Passes colors for the colour argument and points for both point arguments, with the
             // count 2; indices goes with its count 3, and ids and m are passed as in the other
             // rows.
             return qk_viewer_hlpolygon(s, colors, points, points, 2, indices, 3, ids, 1, m);
         }},
        {"hlpoints_f", [](qk_state* s, Outputs&) { return qk_viewer_hlpoints_f(s, "c.json", "p.json", nullptr, 1); }},
        {"hlpolygon_f",
         [](qk_state* s, Outputs&) {
             // Apart from the two file names, the pointer arguments are null, as in the third
             // argument of hlpoints_f.
             return qk_viewer_hlpolygon_f(s, "c.json", "g.json", nullptr, nullptr, 1, nullptr);
         }},
        {"ismodelloaded", [](qk_state* s, Outputs& o) { return qk_viewer_ismodelloaded(s, &o.i1); }},
        {"notifybeforechecking", [](qk_state* s, Outputs& o) { return qk_viewer_notifybeforechecking(s, &o.i1); }},
        {"getshadingstate", [](qk_state* s, Outputs& o) { return qk_viewer_getshadingstate(s, &o.i1); }},
        {"getmodelviewproj", [](qk_state* s, Outputs& o) { return qk_viewer_getmodelviewproj(s, o.d1, o.d2); }},
        {"getsec", [](qk_state* s, Outputs& o) { return qk_viewer_getsec(s, &o.i1, o.d1, o.d2, o.d3); }},
        {"getdatainfo", [](qk_state* s, Outputs& o) { return qk_viewer_getdatainfo(s, sizeof o.t1, o.t1, o.t2); }},
        {"getfromstorage",
         [](qk_state* s, Outputs& o) { return qk_viewer_getfromstorage(s, "k", sizeof o.t1, o.t1); }},
        {"getproperty", [](qk_state* s, Outputs& o) { return qk_viewer_getproperty(s, "k", sizeof o.t1, o.t1); }},
        {"getviewertype", [](qk_state* s, Outputs& o) { return qk_viewer_getviewertype(s, sizeof o.t1, o.t1); }},
        {"setcamera", [](qk_state* s, Outputs&) { return qk_viewer_setcamera(s, m); }},
        {"setcameraasync", [](qk_state* s, Outputs&) { return qk_viewer_setcameraasync(s, m); }},
        {"loadmodel", [](qk_state* s, Outputs&) { return qk_viewer_loadmodel(s, "a.pvx", m, 1); }},
        {"loadmodelasync", [](qk_state* s, Outputs&) { return qk_viewer_loadmodelasync(s, "a.pvx", m, 1); }},
        {"startpairview", [](qk_state* s, Outputs&) { return qk_viewer_startpairview(s, "app", "b.pvx"); }},
        {"startpairviewasync",
         [](qk_state* s, Outputs&) { return qk_viewer_startpairviewasync(s, "app", "b.pvx"); }},
        {"endpairview", [](qk_state* s, Outputs&) { return qk_viewer_endpairview(s); }},
        {"endpairviewasync", [](qk_state* s, Outputs&) { return qk_viewer_endpairviewasync(s); }},
        {"captview", [](qk_state* s, Outputs& o) { return qk_viewer_captview(s, "a.png", o.d1, 64, 48); }},
        {"captviewasync", [](qk_state* s, Outputs& o) { return qk_viewer_captviewasync(s, "a.png", o.d1, 64, 48); }},
    };
}

} // namespace btest
