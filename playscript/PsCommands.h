/*
 * Declares one class per script command. Each class holds that command's arguments as plain
 * members with start values, plus a static Fields template that passes every member and its script
 * key to any R offering AddField. The JSON reader and writer constructors for every class are
 * specialized below, with their bodies in PsCommands.cpp. The PS_FOR_EACH_COMMAND table ties each
 * script name to its class, so CreateCommandFromJson and SerializeCommandByName can pick a class
 * from a name. A CommandList owns the command objects in Commands as raw pointers, runs them
 * against a KPCZelkViewerCommandHandler through the virtual Execute, and keeps text records in
 * RunRecords.
 */
#pragma once
// Script commands: one class per script command name, read from a command
// object of the script and run against the viewer-side command handler.
// Members keep the script's own keys as names; `long` members are 32-bit.
#include "DataPack.h"
#include "JsonBinding.h"

#include <picojson.h>

#include <climits>
#include <list>
#include <string>
#include <vector>

// Only references to the handler appear in this header, so this declaration is enough and
// includers do not need the handler's full type.
class KPCZelkViewerCommandHandler;

// Root of every command class. The virtual destructor lets holders of PsZelkViewerCommandBase
// pointers, such as CommandList, delete a command through the base type and still run the derived
// destructor.
class PsZelkViewerCommandBase
{
public:
    PsZelkViewerCommandBase() = default;
    // Copying is allowed. Every member of the derived classes is a value type (vectors, strings,
    // numbers, bools), so a defaulted copy duplicates the whole command.
    PsZelkViewerCommandBase(const PsZelkViewerCommandBase&) = default;
    PsZelkViewerCommandBase& operator=(const PsZelkViewerCommandBase&) = default;
    virtual ~PsZelkViewerCommandBase() = default;

    // Checks the arguments (900 at the first bad one, the viewer untouched),
    // then calls one viewer operation and returns its result unchanged.
    virtual int Execute(KPCZelkViewerCommandHandler& handler) const;
    // The command's keys and values as compact JSON text; empty for the bases.
    virtual std::string ToJson() const;

    int OrderInScript = 0;   // 1-based place in the script, set by the runner
    std::string Command;     // ANSI code page
    bool Executable = true;
};

// Commands of this kind are batched by the runner, ordered by Priority, then OrderInScript.
class PsZelkViewerAppendCommandBase : public PsZelkViewerCommandBase
{
public:
    // Explicit, so an int never converts to a command by accident. Plain append commands keep the
    // default 0. The classes whose constructors pass kPsLastPriority (display-only, both zooms,
    // modelview-projection, shading, section and pair-view commands) all share one Priority, so
    // their relative order falls to OrderInScript.
    explicit PsZelkViewerAppendCommandBase(int priority = 0) : Priority(priority) {}
    int Priority;
};

// This is INT_MAX, the largest int, so no other Priority can exceed it.
constexpr int kPsLastPriority = INT_MAX;

// Declares the two overrides that every concrete command must define. The macro ends without a
// semicolon, so each use supplies one. It is undefined after the last class, so the name does not
// reach includers.
#define PS_COMMAND_OPERATIONS                                        \
    int Execute(KPCZelkViewerCommandHandler& handler) const override; \
    std::string ToJson() const override

// ---- highlight commands ------------------------------------------------------

class PsZelkViewerAppendHighLightElementsCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    // Like every highlight command here, this one keeps Priority 0 from the default constructor
    // argument of PsZelkViewerAppendCommandBase.
    std::vector<long> ColorRgb;
    std::vector<std::wstring> ElemIdList;
    bool ContourIfAvailable = false;
    bool Zoomable = true;
    // Rows of doubles as read from the script. The nested shape is the one the shared
    // IsMatrix4x4OrEmpty and ToMatrix4x4 helpers take, and the type fixes neither the number of
    // rows nor their length.
    std::vector<std::vector<double>> ArrangementMatrix;
    // Registers each member through a pointer-to-member under the script's spelling of its key, so
    // R can reach that field on any object of this class. A member added to the class gets a key
    // only if it also gets its own AddField line here.
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighLightElementsCommand;
        r.AddField("ColorRgb", &T::ColorRgb);
        r.AddField("ElemIdList", &T::ElemIdList);
        r.AddField("ContourIfAvailable", &T::ContourIfAvailable);
        r.AddField("Zoomable", &T::Zoomable);
        r.AddField("ArrangementMatrix", &T::ArrangementMatrix);
    }
};

class PsZelkViewerAppendHighlightArrowCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<long> ColorRgb;
    std::vector<double> Start;
    std::vector<double> End;
    bool DoubleHeaded = false;
    bool ReverseHead = false;
    double HeadLength = -1.0;
    bool Zoomable = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightArrowCommand;
        r.AddField("ColorRgb", &T::ColorRgb);
        r.AddField("Start", &T::Start);
        r.AddField("End", &T::End);
        r.AddField("DoubleHeaded", &T::DoubleHeaded);
        r.AddField("ReverseHead", &T::ReverseHead);
        r.AddField("HeadLength", &T::HeadLength);
        r.AddField("Zoomable", &T::Zoomable);
    }
};

class PsZelkViewerAppendHighlightCircleCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<long> ColorRgb;
    std::vector<double> Center;
    std::vector<double> Normal;
    double Radius = 1.0;
    bool Zoomable = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightCircleCommand;
        r.AddField("ColorRgb", &T::ColorRgb);
        r.AddField("Center", &T::Center);
        r.AddField("Normal", &T::Normal);
        r.AddField("Radius", &T::Radius);
        r.AddField("Zoomable", &T::Zoomable);
    }
};

class PsZelkViewerAppendHighlightPointsCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    // Each inner vector is one entry of its list. The type fixes neither the outer nor the inner
    // length.
    std::vector<std::vector<long>> ColorRgbList;
    std::vector<std::vector<double>> PointList;
    std::vector<std::wstring> TextList;
    bool Zoomable = true;
    // Each line declares two strings, and both start empty. Fields binds each pair to its own
    // Resource.Path and Resource.Format keys.
    std::string ColorRgbListResourcePath, ColorRgbListResourceFormat;
    std::string PointListResourcePath, PointListResourceFormat;
    std::string TextListResourcePath, TextListResourceFormat;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightPointsCommand;
        r.AddField("ColorRgbList", &T::ColorRgbList);
        r.AddField("PointList", &T::PointList);
        r.AddField("TextList", &T::TextList);
        r.AddField("Zoomable", &T::Zoomable);
        // The dotted key text is handed to AddField as it stands; how the dot is read is left to
        // R.
        r.AddField("ColorRgbListResource.Path", &T::ColorRgbListResourcePath);
        r.AddField("ColorRgbListResource.Format", &T::ColorRgbListResourceFormat);
        r.AddField("PointListResource.Path", &T::PointListResourcePath);
        r.AddField("PointListResource.Format", &T::PointListResourceFormat);
        r.AddField("TextListResource.Path", &T::TextListResourcePath);
        r.AddField("TextListResource.Format", &T::TextListResourceFormat);
    }
};

// Registers 17 keys, more than any other command here: five lists, a Path/Format pair for each
// list, Zoomable and ArrangementMatrix.
class PsZelkViewerAppendHighlightPolygonCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<std::vector<long>> ColorRgbList;
    std::vector<std::vector<double>> PointList;
    std::vector<std::vector<double>> NormalList;
    // The indices are a flat list of 32-bit longs, while the point and normal lists are nested
    // vectors of doubles.
    std::vector<long> PointIndexList;
    std::vector<std::wstring> TextList;
    bool Zoomable = true;
    std::string ColorRgbListResourcePath, ColorRgbListResourceFormat;
    std::string PointListResourcePath, PointListResourceFormat;
    std::string NormalListResourcePath, NormalListResourceFormat;
    std::string PointIndexListResourcePath, PointIndexListResourceFormat;
    std::string TextListResourcePath, TextListResourceFormat;
    // Same row shape as ArrangementMatrix in AppendHighlightElements and RemoveHighlightElements.
    std::vector<std::vector<double>> ArrangementMatrix;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightPolygonCommand;
        r.AddField("ColorRgbList", &T::ColorRgbList);
        r.AddField("PointList", &T::PointList);
        r.AddField("NormalList", &T::NormalList);
        r.AddField("PointIndexList", &T::PointIndexList);
        r.AddField("TextList", &T::TextList);
        r.AddField("Zoomable", &T::Zoomable);
        r.AddField("ColorRgbListResource.Path", &T::ColorRgbListResourcePath);
        r.AddField("ColorRgbListResource.Format", &T::ColorRgbListResourceFormat);
        r.AddField("PointListResource.Path", &T::PointListResourcePath);
        r.AddField("PointListResource.Format", &T::PointListResourceFormat);
        r.AddField("NormalListResource.Path", &T::NormalListResourcePath);
        r.AddField("NormalListResource.Format", &T::NormalListResourceFormat);
        r.AddField("PointIndexListResource.Path", &T::PointIndexListResourcePath);
        r.AddField("PointIndexListResource.Format", &T::PointIndexListResourceFormat);
        r.AddField("TextListResource.Path", &T::TextListResourcePath);
        r.AddField("TextListResource.Format", &T::TextListResourceFormat);
        r.AddField("ArrangementMatrix", &T::ArrangementMatrix);
    }
};

class PsZelkViewerAppendHighlightPolylinesCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<std::vector<long>> ColorRgbList;
    // Three levels of vectors: a list of polylines, each a list of points, each a list of numbers.
    std::vector<std::vector<std::vector<double>>> PointListList;
    // An integer width, unlike the double Width of the text command.
    long Width = 3;
    bool Zoomable = true;
    bool IgnoreSection = true;
    std::string ColorRgbListResourcePath, ColorRgbListResourceFormat;
    std::string PointListListResourcePath, PointListListResourceFormat;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightPolylinesCommand;
        r.AddField("ColorRgbList", &T::ColorRgbList);
        r.AddField("PointListList", &T::PointListList);
        r.AddField("Width", &T::Width);
        r.AddField("Zoomable", &T::Zoomable);
        r.AddField("IgnoreSection", &T::IgnoreSection);
        r.AddField("ColorRgbListResource.Path", &T::ColorRgbListResourcePath);
        r.AddField("ColorRgbListResource.Format", &T::ColorRgbListResourceFormat);
        r.AddField("PointListListResource.Path", &T::PointListListResourcePath);
        r.AddField("PointListListResource.Format", &T::PointListListResourceFormat);
    }
};

class PsZelkViewerAppendHighlightRefElementsCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<std::wstring> ElemIdList;
    bool Zoomable = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightRefElementsCommand;
        r.AddField("ElemIdList", &T::ElemIdList);
        r.AddField("Zoomable", &T::Zoomable);
    }
};

class PsZelkViewerAppendHighlightTextCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<long> ColorRgb;
    std::vector<double> Position;
    std::wstring Text;
    // Width and Height are doubles here, while CaptureView's are longs.
    double Width = 10.0;
    double Height = 15.0;
    bool Zoomable = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerAppendHighlightTextCommand;
        r.AddField("ColorRgb", &T::ColorRgb);
        r.AddField("Position", &T::Position);
        r.AddField("Text", &T::Text);
        r.AddField("Width", &T::Width);
        r.AddField("Height", &T::Height);
        r.AddField("Zoomable", &T::Zoomable);
    }
};

// Derives from the plain base, so it has no Priority and is not part of the runner's Priority
// batches. The same holds for the two clear commands, LoadModel, AppendModel and CaptureView.
class PsZelkViewerRemoveHighlightElementsCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<std::wstring> ElemIdList;
    std::vector<std::vector<double>> ArrangementMatrix;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerRemoveHighlightElementsCommand;
        r.AddField("ElemIdList", &T::ElemIdList);
        r.AddField("ArrangementMatrix", &T::ArrangementMatrix);
    }
};

class PsZelkViewerClearHighlightCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    // Takes no arguments. The empty Fields keeps the same shape as every other class, so code that
    // calls Fields on each command class works for this one too.
    template <class R> static void Fields(R&) {}
};

class PsZelkViewerClearHighlightNonElementsCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    template <class R> static void Fields(R&) {}
};

// ---- model, view, section and pair-view commands ---------------------------

class PsZelkViewerLoadModelCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    // PvxPath is a wide string, while the resource paths of the highlight commands are narrow
    // std::string.
    std::wstring PvxPath;
    std::vector<double> Camera;
    bool Force = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerLoadModelCommand;
        r.AddField("PvxPath", &T::PvxPath);
        r.AddField("Camera", &T::Camera);
        r.AddField("Force", &T::Force);
    }
};

class PsZelkViewerAppendModelCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::wstring PvxPath;
    template <class R> static void Fields(R& r) { r.AddField("PvxPath", &PsZelkViewerAppendModelCommand::PvxPath); }
};

class PsZelkViewerCaptureViewCommand : public PsZelkViewerCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::wstring ImageFilePath;
    long Width = 0;
    long Height = 0;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerCaptureViewCommand;
        r.AddField("ImageFilePath", &T::ImageFilePath);
        r.AddField("Width", &T::Width);
        r.AddField("Height", &T::Height);
    }
};

// An append command with the default Priority 0, unlike the display-only and zoom commands below,
// which pass kPsLastPriority.
class PsZelkViewerSetVisibleElementsCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<std::wstring> ElemIdList;
    bool Visible = true;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerSetVisibleElementsCommand;
        r.AddField("ElemIdList", &T::ElemIdList);
        r.AddField("Visible", &T::Visible);
    }
};

class PsZelkViewerDisplayOnlyAroundHighlightedCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerDisplayOnlyAroundHighlightedCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    template <class R> static void Fields(R&) {}
};

class PsZelkViewerZoomToHighlightedCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerZoomToHighlightedCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    // Starts at 1.2; ZoomToModel has the same start value.
    double Magnification = 1.2;
    template <class R> static void Fields(R& r)
    {
        r.AddField("Magnification", &PsZelkViewerZoomToHighlightedCommand::Magnification);
    }
};

class PsZelkViewerZoomToModelCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerZoomToModelCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    double Magnification = 1.2;
    template <class R> static void Fields(R& r)
    {
        r.AddField("Magnification", &PsZelkViewerZoomToModelCommand::Magnification);
    }
};

// Unlike the commands around it, this one keeps Priority 0, so its place relative to them depends
// on how the runner orders Priority values.
class PsZelkViewerSetViewDirectionCommand : public PsZelkViewerAppendCommandBase
{
public:
    PS_COMMAND_OPERATIONS;
    std::vector<double> ViewPos;
    std::vector<double> ViewDir;
    std::vector<double> ViewUp;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerSetViewDirectionCommand;
        r.AddField("ViewPos", &T::ViewPos);
        r.AddField("ViewDir", &T::ViewDir);
        r.AddField("ViewUp", &T::ViewUp);
    }
};

class PsZelkViewerSetModelviewProjectionMatrixCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerSetModelviewProjectionMatrixCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    std::vector<double> ModelView;
    std::vector<double> Projection;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerSetModelviewProjectionMatrixCommand;
        r.AddField("ModelView", &T::ModelView);
        r.AddField("Projection", &T::Projection);
    }
};

class PsZelkViewerSetShadingStateCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerSetShadingStateCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    long ShadingState = 2;
    template <class R> static void Fields(R& r)
    {
        r.AddField("ShadingState", &PsZelkViewerSetShadingStateCommand::ShadingState);
    }
};

class PsZelkViewerStartSectionCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerStartSectionCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    std::vector<double> Position;
    std::vector<double> Normal;
    std::vector<double> RotateAxis;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerStartSectionCommand;
        r.AddField("Position", &T::Position);
        r.AddField("Normal", &T::Normal);
        r.AddField("RotateAxis", &T::RotateAxis);
    }
};

class PsZelkViewerSetSectionStateCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerSetSectionStateCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    // These flags are held as long rather than bool and start at -1, so a value is available
    // besides those a script sets.
    long ShowManipulator = -1;
    long ShowSectionPlane = -1;
    long ShowCap = -1;
    long ShowIntersectionLine = -1;
    long SpecifyCapColor = -1;
    std::vector<long> CapColorRgb;
    std::vector<long> IntersectionLineColorRgb;
    long IntersectionLineWeight = -1;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerSetSectionStateCommand;
        r.AddField("ShowManipulator", &T::ShowManipulator);
        r.AddField("ShowSectionPlane", &T::ShowSectionPlane);
        r.AddField("ShowCap", &T::ShowCap);
        r.AddField("ShowIntersectionLine", &T::ShowIntersectionLine);
        r.AddField("SpecifyCapColor", &T::SpecifyCapColor);
        r.AddField("CapColorRgb", &T::CapColorRgb);
        r.AddField("IntersectionLineColorRgb", &T::IntersectionLineColorRgb);
        r.AddField("IntersectionLineWeight", &T::IntersectionLineWeight);
    }
};

class PsZelkViewerEndSectionCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerEndSectionCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    template <class R> static void Fields(R&) {}
};

class PsZelkViewerStartPairViewCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerStartPairViewCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    std::wstring ApplicationName;
    std::wstring PvxPath;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerStartPairViewCommand;
        r.AddField("ApplicationName", &T::ApplicationName);
        r.AddField("PvxPath", &T::PvxPath);
    }
};

class PsZelkViewerSetPairViewStateCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerSetPairViewStateCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    // Same pattern as SetSectionState: long flags that start at -1.
    long Synchronize = -1;
    long SingleView = -1;
    long Overlapping = -1;
    long SwapLeftAndRightLocation = -1;
    template <class R> static void Fields(R& r)
    {
        using T = PsZelkViewerSetPairViewStateCommand;
        r.AddField("Synchronize", &T::Synchronize);
        r.AddField("SingleView", &T::SingleView);
        r.AddField("Overlapping", &T::Overlapping);
        r.AddField("SwapLeftAndRightLocation", &T::SwapLeftAndRightLocation);
    }
};

class PsZelkViewerEndPairViewCommand : public PsZelkViewerAppendCommandBase
{
public:
    PsZelkViewerEndPairViewCommand() : PsZelkViewerAppendCommandBase(kPsLastPriority) {}
    PS_COMMAND_OPERATIONS;
    template <class R> static void Fields(R&) {}
};

#undef PS_COMMAND_OPERATIONS

// Every command class with its script name, in the order of the command table:
// X(script name, class).
#define PS_FOR_EACH_COMMAND(X)                                                    \
    X("AppendHighlightElements", PsZelkViewerAppendHighLightElementsCommand)      \
    X("AppendHighlightArrow", PsZelkViewerAppendHighlightArrowCommand)            \
    X("AppendHighlightCircle", PsZelkViewerAppendHighlightCircleCommand)          \
    X("AppendHighlightPoints", PsZelkViewerAppendHighlightPointsCommand)          \
    X("AppendHighlightPolygon", PsZelkViewerAppendHighlightPolygonCommand)        \
    X("AppendHighlightPolylines", PsZelkViewerAppendHighlightPolylinesCommand)    \
    X("AppendHighlightRefElements", PsZelkViewerAppendHighlightRefElementsCommand) \
    X("AppendHighlightText", PsZelkViewerAppendHighlightTextCommand)              \
    X("AppendModel", PsZelkViewerAppendModelCommand)                              \
    X("CaptureView", PsZelkViewerCaptureViewCommand)                              \
    X("ClearHighlight", PsZelkViewerClearHighlightCommand)                        \
    X("ClearHighlightNonElements", PsZelkViewerClearHighlightNonElementsCommand)  \
    X("DisplayOnlyAroundHighlighted", PsZelkViewerDisplayOnlyAroundHighlightedCommand) \
    X("EndPairView", PsZelkViewerEndPairViewCommand)                              \
    X("EndSection", PsZelkViewerEndSectionCommand)                                \
    X("LoadModel", PsZelkViewerLoadModelCommand)                                  \
    X("RemoveHighlightElements", PsZelkViewerRemoveHighlightElementsCommand)      \
    X("SetModelviewProjectionMatrix", PsZelkViewerSetModelviewProjectionMatrixCommand) \
    X("SetPairViewState", PsZelkViewerSetPairViewStateCommand)                    \
    X("SetSectionState", PsZelkViewerSetSectionStateCommand)                      \
    X("SetShadingState", PsZelkViewerSetShadingStateCommand)                      \
    X("SetViewDirection", PsZelkViewerSetViewDirectionCommand)                    \
    X("SetVisibleElements", PsZelkViewerSetVisibleElementsCommand)                \
    X("StartPairView", PsZelkViewerStartPairViewCommand)                          \
    X("StartSection", PsZelkViewerStartSectionCommand)                            \
    X("ZoomToHighlighted", PsZelkViewerZoomToHighlightedCommand)                  \
    X("ZoomToModel", PsZelkViewerZoomToModelCommand)

// The field registrations live in PsCommands.cpp; declared here so that no
// other translation unit instantiates the empty general constructors.
#define PS_DECLARE_BINDING(T)                                           \
    template <> Json::CJsonToStructDeserializer<T>::CJsonToStructDeserializer(); \
    template <> Json::CStructToJsonSerializer<T>::CStructToJsonSerializer();
// Adapts the two-argument table entries to PS_DECLARE_BINDING by dropping the script name.
#define PS_DECLARE_COMMAND_BINDING(name, T) PS_DECLARE_BINDING(T)
// Expands to reader and writer constructor declarations for all 27 command classes in the table.
// The script names run in ascending byte order. AppendHighlightElements maps to the class spelled
// HighLight, so a class name cannot be derived from its script name.
PS_FOR_EACH_COMMAND(PS_DECLARE_COMMAND_BINDING)
PS_DECLARE_BINDING(PsZelkViewerCommandBase)
PS_DECLARE_BINDING(PsZelkViewerAppendCommandBase)
#undef PS_DECLARE_COMMAND_BINDING
#undef PS_DECLARE_BINDING

// The run records of one script run: the record texts in the order they were made.
struct CommandRunList
{
    // Holds record text only; which command made each record is not stored alongside it.
    std::vector<std::string> Records;
};

// The script document. Owns the commands still in Commands.
class CommandList
{
public:
    CommandList() = default;
    // Copying is deleted because Commands holds owned raw pointers; two lists would then own the
    // same commands.
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;
    // Releases only what is still in Commands; commands that Run has already released are no
    // longer in the list.
    ~CommandList();

    // Runs and releases the commands in script order; in logging mode every
    // executable command runs and leaves a record in RunRecords.
    int Run(KPCZelkViewerCommandHandler& handler, bool logging);

    int Version = 0;
    // Raw owning pointers to commands of any class in the table. A command taken out of the list
    // by other code is no longer this list's to release.
    std::list<PsZelkViewerCommandBase*> Commands;
    CommandRunList RunRecords;
};

// These specializations are declared here, with their bodies elsewhere, so no other translation
// unit builds the general constructors for these two types.
template <> Json::CJsonToStructDeserializer<CommandList>::CJsonToStructDeserializer();
template <> Json::CStructToJsonSerializer<CommandRunList>::CStructToJsonSerializer();

namespace Json {

// Reads "CommandList": creates one command per object element with a known
// name; an object without "Command" ends the walk (false).
class PsZelkViewerCommandValueDeserializer : public ValueDeserializeBase<std::list<PsZelkViewerCommandBase*>>
{
public:
    // Puts newly created commands into *target. Whoever holds that list, such as
    // CommandList::Commands, then owns them.
    bool Deserialize(const picojson::value& value, std::list<PsZelkViewerCommandBase*>* target) override;

private:
    ValueDeserializer<std::string> name_;
};

} // namespace Json

// A new command of the class that `name` selects (exact, case-sensitive),
// filled from `value`; null for another name or a value that is not an object.
PsZelkViewerCommandBase* CreateCommandFromJson(const std::string& name, const picojson::value& value);

// The command's JSON as a document value, chosen by its name; false (out
// untouched) for no command or a name that is none of the script names.
bool SerializeCommandByName(const PsZelkViewerCommandBase* command, picojson::value& out);

// Serializes with the binding for the static type T. Given a PsZelkViewerCommandBase pointer, it
// uses the base class's writer rather than the command's own; SerializeCommandByName picks the
// class from the name instead.
template <class T> bool CommandToJsonValue(const T* command, picojson::value& out)
{
    // A null command writes nothing and returns false, leaving out as it was.
    if (command == nullptr)
        return false;
    // Builds a fresh serializer for each call. For the classes above, its constructor is the
    // specialization declared earlier, whose body is in PsCommands.cpp.
    Json::CStructToJsonSerializer<T> serializer;
    // Returns ToValue's result unchanged; on false, out holds whatever ToValue left there.
    return serializer.ToValue(*command, out);
}

// Shared argument conversions.
bool IsMatrix4x4OrEmpty(const std::vector<std::vector<double>>& rows);
// Both conversions take the nested vectors the commands read from the script, write through an out
// pointer and report by bool.
bool ToMatrix4x4(const std::vector<std::vector<double>>& rows, DataPackMatrix4* out);
bool ToPointArray(const std::vector<std::vector<double>>& rows, std::vector<DataPackVector3>* out);
