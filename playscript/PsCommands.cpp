/*
 * Binds each script command type to the JSON reader and writer, builds commands from JSON by their
 * "Command" name, and carries each command out against the viewer handler. The PS_FOR_EACH_COMMAND
 * list feeds both the reader/writer constructors and the name table, so a type added there gets
 * field registration, creation and serialisation together. A document is read through the
 * CommandList deserializer, whose list field hands the array to
 * PsZelkViewerCommandValueDeserializer, which looks up each element's class and creates the
 * command. Each Execute converts its script fields into points, matrices and int32 lists, loading
 * list resources before falling back to inline values, and returns KPC_INVALID_ARGUMENTS before
 * calling the viewer when a shape is wrong.
 */
#include "PsCommands.h"

#include "KPCZelkViewerCommandHandler.h"
#include "PsListFiles.h"

#include <cstring>
#include <memory>
#include <type_traits>

// ---- field registration ------------------------------------------------------

namespace {

// The same keys, in the same order, for reading and for writing.
template <class T, class R> void RegisterBaseFields(R& r)
{
    // Every command, the bases included, reads and writes Command and Executable. Priority is
    // added only for types derived from the append base, so other commands ignore it in the text.
    r.AddField("Command", &PsZelkViewerCommandBase::Command);
    r.AddField("Executable", &PsZelkViewerCommandBase::Executable);
    if constexpr (std::is_base_of<PsZelkViewerAppendCommandBase, T>::value)
        r.AddField("Priority", &PsZelkViewerAppendCommandBase::Priority);
}

// Serves the ToJson defined for each command type by the binding macro.
template <class T> std::string JsonText(const T& command)
{
    Json::CStructToJsonSerializer<T> serializer;
    std::string text;
    serializer.Serialize(command, text);
    return text;
}

} // namespace

// For each (name, type) pair, the reader and writer constructors register the base fields and then
// the type's own Fields, and ToJson serialises through them. The same registration order keeps
// reading and writing in agreement.
#define PS_DEFINE_COMMAND_BINDING(name, T)                                       \
    template <> Json::CJsonToStructDeserializer<T>::CJsonToStructDeserializer() \
    {                                                                           \
        RegisterBaseFields<T>(*this);                                           \
        T::Fields(*this);                                                       \
    }                                                                           \
    template <> Json::CStructToJsonSerializer<T>::CStructToJsonSerializer()     \
    {                                                                           \
        RegisterBaseFields<T>(*this);                                           \
        T::Fields(*this);                                                       \
    }                                                                           \
    std::string T::ToJson() const { return JsonText(*this); }
PS_FOR_EACH_COMMAND(PS_DEFINE_COMMAND_BINDING)
#undef PS_DEFINE_COMMAND_BINDING

#define PS_DEFINE_BASE_BINDING(T)                                                \
    template <> Json::CJsonToStructDeserializer<T>::CJsonToStructDeserializer() \
    {                                                                           \
        RegisterBaseFields<T>(*this);                                           \
    }                                                                           \
    template <> Json::CStructToJsonSerializer<T>::CStructToJsonSerializer()     \
    {                                                                           \
        RegisterBaseFields<T>(*this);                                           \
    }
PS_DEFINE_BASE_BINDING(PsZelkViewerCommandBase)
PS_DEFINE_BASE_BINDING(PsZelkViewerAppendCommandBase)
#undef PS_DEFINE_BASE_BINDING

int PsZelkViewerCommandBase::Execute(KPCZelkViewerCommandHandler&) const { return 0; }
// A bare base command serialises to empty text.
std::string PsZelkViewerCommandBase::ToJson() const { return std::string(); }

// ---- the document --------------------------------------------------------------

template <> Json::CJsonToStructDeserializer<CommandList>::CJsonToStructDeserializer()
{
    // The command list uses its own element reader, which builds each command from its name.
    AddField("Version", &CommandList::Version);
    AddField("CommandList", &CommandList::Commands, new Json::PsZelkViewerCommandValueDeserializer());
}

// The list holds owning raw pointers; any command not yet taken off by CommandList::Run is deleted
// here.
CommandList::~CommandList()
{
    for (PsZelkViewerCommandBase* command : Commands)
        delete command;
    Commands.clear();
}

namespace {

// The unique_ptr deletes the command if reading its fields throws; the caller owns it only once it
// is filled.
template <class T> PsZelkViewerCommandBase* Create(const picojson::value& value)
{
    auto command = std::make_unique<T>();
    Json::CJsonToStructDeserializer<T> reader;
    reader.FromValue(value, command.get());
    return command.release();
}

// One row per command type: the script name, a factory that reads the type from JSON, and a
// serialiser.
struct CommandClass
{
    const char* name;
    PsZelkViewerCommandBase* (*create)(const picojson::value&);
    bool (*serialize)(const PsZelkViewerCommandBase*, picojson::value&);
};

// The cast is unchecked, so the object must really be a T. SerializeCommandByName picks T from the
// object's Command string, which therefore has to name its actual type.
template <class T> bool SerializeAs(const PsZelkViewerCommandBase* command, picojson::value& out)
{
    return CommandToJsonValue(static_cast<const T*>(command), out);
}

#define PS_COMMAND_CLASS(name, T) {name, &Create<T>, &SerializeAs<T>},
// Built from the same list as the bindings, in that list's order.
const CommandClass kCommandClasses[] = {PS_FOR_EACH_COMMAND(PS_COMMAND_CLASS)};
#undef PS_COMMAND_CLASS

// Exact, case-sensitive match by linear search; names of another length are rejected before
// comparing. An unknown name gives null.
const CommandClass* FindClass(const std::string& name)
{
    for (const CommandClass& c : kCommandClasses)
        if (name.size() == std::strlen(c.name) && name.compare(c.name) == 0)
            return &c;
    return nullptr;
}

} // namespace

// Gives null for an unknown name or for a value that is not a JSON object; otherwise the caller
// owns the new command.
PsZelkViewerCommandBase* CreateCommandFromJson(const std::string& name, const picojson::value& value)
{
    const CommandClass* c = FindClass(name);
    if (c == nullptr || !value.is<picojson::object>())
        return nullptr;
    return c->create(value);
}

// A null command, or a Command string that names no class, gives false and leaves out untouched.
bool SerializeCommandByName(const PsZelkViewerCommandBase* command, picojson::value& out)
{
    if (command == nullptr)
        return false;
    const CommandClass* c = FindClass(command->Command);
    return c != nullptr && c->serialize(command, out);
}

// Fills target in array order, and a non-array fails at once. Elements that are not objects, whose
// Command name_ cannot read, or whose name is unknown are skipped. An object with no "Command" key
// fails the whole read, but commands pushed before it stay in target.
bool Json::PsZelkViewerCommandValueDeserializer::Deserialize(const picojson::value& value,
                                                             std::list<PsZelkViewerCommandBase*>* target)
{
    if (target == nullptr || !value.is<picojson::array>())
        return false;
    for (const picojson::value& element : value.get<picojson::array>())
    {
        if (!element.is<picojson::object>())
            continue;
        const picojson::object& object = element.get<picojson::object>();
        const auto found = object.find("Command");
        if (found == object.end())
            return false;
        std::string name;
        if (!name_.Deserialize(found->second, &name))
            continue;
        std::unique_ptr<PsZelkViewerCommandBase> command(CreateCommandFromJson(name, element));
        if (!command)
            continue;
        // Released only after push_back succeeds, so a throwing push does not lose the command.
        target->push_back(command.get());
        command.release();
    }
    return true;
}

// ---- argument conversions --------------------------------------------------------

bool IsMatrix4x4OrEmpty(const std::vector<std::vector<double>>& rows)
{
    // Empty means "no matrix"; anything else must be exactly four rows of four.
    if (rows.empty())
        return true;
    if (rows.size() != 4)
        return false;
    for (const auto& row : rows)
        if (row.size() != 4)
            return false;
    return true;
}

// Row-major: rows[i][j] goes to m[4*i+j], so rows[1][2] lands in m[6]. Empty rows give false,
// which callers read as "no matrix" once IsMatrix4x4OrEmpty has ruled out a malformed matrix.
bool ToMatrix4x4(const std::vector<std::vector<double>>& rows, DataPackMatrix4* out)
{
    if (out == nullptr || rows.empty() || !IsMatrix4x4OrEmpty(rows))
        return false;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            out->m[4 * i + j] = rows[i][j];
    return true;
}

// Each row must hold exactly three numbers; one bad row empties out and gives false. No rows at
// all gives true with an empty list.
bool ToPointArray(const std::vector<std::vector<double>>& rows, std::vector<DataPackVector3>* out)
{
    if (out == nullptr)
        return false;
    out->clear();
    out->reserve(rows.size());
    for (const auto& row : rows)
    {
        if (row.size() != 3)
        {
            out->clear();
            return false;
        }
        out->push_back(DataPackVector3{row[0], row[1], row[2], true});
    }
    return true;
}

namespace {

using Color = KPCZelkViewerCommandInterface::Color;
using ColorList = KPCZelkViewerCommandInterface::ColorList;
using Points = KPCZelkViewerCommandInterface::PointList;
using StringList = KPCZelkViewerCommandInterface::StringList;

constexpr int kInvalidArguments = KPC_INVALID_ARGUMENTS;

// Exactly three numbers; otherwise out keeps its previous value.
bool ToPoint(const std::vector<double>& v, DataPackVector3& out)
{
    if (v.size() != 3)
        return false;
    out = DataPackVector3{v[0], v[1], v[2], true};
    return true;
}

// Sixteen numbers, element k to matrix element k; the flag stays as it is.
bool ToFlatMatrix(const std::vector<double>& v, DataPackMatrix4& out)
{
    // Any count but sixteen, empty included, fails and leaves out unchanged.
    if (v.size() != 16)
        return false;
    for (size_t k = 0; k < 16; ++k)
        out.m[k] = v[k];
    return true;
}

// Script integers are `long`; the viewer interface takes int32_t.
std::vector<int32_t> ToInt32(const std::vector<long>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

// Each colour keeps its component count; only the element type is narrowed.
ColorList ToColors(const std::vector<std::vector<long>>& v)
{
    ColorList out;
    out.reserve(v.size());
    for (const auto& c : v)
        out.push_back(ToInt32(c));
    return out;
}

// The resource's colours when it loads, else the inline ones; one colour
// stands for every item.
ColorList ColorsFor(const std::string& path, const std::string& format, const std::vector<std::vector<long>>& inline_,
                    size_t items)
{
    PsColorList file;
    ColorList colors = LoadListResource(path, format, file) ? ToColors(file) : ToColors(inline_);
    // A single colour is copied for every item: one colour and 4 points give 4 copies, and with 0
    // items the list ends up empty. Zero or several colours are returned as they are, whatever the
    // item count.
    if (colors.size() == 1)
        colors.resize(items, colors.front());
    return colors;
}

StringList TextsFor(const std::string& path, const std::string& format, const std::vector<std::wstring>& inline_,
                    size_t items)
{
    PsTextList file;
    StringList texts = LoadListResource(path, format, file) ? std::move(file) : inline_;
    // No texts gives one empty string per item; a non-empty list is kept whatever its length.
    if (texts.empty())
        texts.resize(items);
    return texts;
}

// Points from the resource when it loads and converts, else from the inline rows.
bool PointsFor(const std::string& path, const std::string& format, const std::vector<std::vector<double>>& inline_,
               Points& points)
{
    PsNumberRows file;
    // A resource that loads but does not convert falls back to the inline rows.
    if (LoadListResource(path, format, file) && ToPointArray(file, &points))
        return true;
    return ToPointArray(inline_, &points);
}

// Give the handler as one of its interfaces; the commands reach the viewer operations through
// these, Graphics only for ClearHighlight.
KPCGraphicsViewerCommandInterface& Graphics(KPCZelkViewerCommandHandler& h) { return h; }
KPCZelkViewerCommandInterface& Viewer(KPCZelkViewerCommandHandler& h) { return h; }

} // namespace

// ---- highlight commands ------------------------------------------------------------

int PsZelkViewerAppendHighLightElementsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // Checked first because ToMatrix4x4 returns false both for an empty list and for a malformed
    // one; here only an empty list means "no matrix", passed on as a null pointer.
    if (!IsMatrix4x4OrEmpty(ArrangementMatrix))
        return kInvalidArguments;
    DataPackMatrix4 m;
    const bool hasMatrix = ToMatrix4x4(ArrangementMatrix, &m);
    return Viewer(handler).AppendHighlightElements(ToInt32(ColorRgb), ElemIdList, ContourIfAvailable, Zoomable,
                                                   hasMatrix ? &m : nullptr);
}

int PsZelkViewerAppendHighlightRefElementsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).AppendHighlightRefElements(ElemIdList, Zoomable);
}

int PsZelkViewerRemoveHighlightElementsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    if (!IsMatrix4x4OrEmpty(ArrangementMatrix))
        return kInvalidArguments;
    DataPackMatrix4 m;
    const bool hasMatrix = ToMatrix4x4(ArrangementMatrix, &m);
    return Viewer(handler).RemoveHighlightElements(ElemIdList, hasMatrix ? &m : nullptr);
}

int PsZelkViewerAppendHighlightArrowCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    DataPackVector3 start, end;
    if (!ToPoint(Start, start) || !ToPoint(End, end))
        return kInvalidArguments;
    return Viewer(handler).AppendHighlightArrow(ToInt32(ColorRgb), start, end, DoubleHeaded, ReverseHead, HeadLength,
                                                Zoomable);
}

int PsZelkViewerAppendHighlightCircleCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    DataPackVector3 center, normal;
    if (!ToPoint(Center, center) || !ToPoint(Normal, normal))
        return kInvalidArguments;
    return Viewer(handler).AppendHighlightCircle(ToInt32(ColorRgb), center, normal, Radius, Zoomable);
}

int PsZelkViewerAppendHighlightTextCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    DataPackVector3 position;
    if (!ToPoint(Position, position))
        return kInvalidArguments;
    return Viewer(handler).AppendHighlightText(ToInt32(ColorRgb), position, Text, Width, Height, Zoomable);
}

int PsZelkViewerAppendHighlightPointsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    Points points;
    // Colours and texts below are sized by the point count resolved here.
    if (!PointsFor(PointListResourcePath, PointListResourceFormat, PointList, points))
        return kInvalidArguments;
    const ColorList colors =
        ColorsFor(ColorRgbListResourcePath, ColorRgbListResourceFormat, ColorRgbList, points.size());
    const StringList texts = TextsFor(TextListResourcePath, TextListResourceFormat, TextList, points.size());
    return Viewer(handler).AppendHighlightPoints(colors, points, texts, Zoomable);
}

int PsZelkViewerAppendHighlightPolygonCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    Points points;
    if (!PointsFor(PointListResourcePath, PointListResourceFormat, PointList, points))
        return kInvalidArguments;
    Points normals;
    PsNumberRows normalRows;
    // Unlike the points, bad or missing normals never fail the command.
    if (!(LoadListResource(NormalListResourcePath, NormalListResourceFormat, normalRows) &&
          ToPointArray(normalRows, &normals)))
        ToPointArray(NormalList, &normals);   // on failure the normals stay empty
    PsIndexList indexFile;
    // The index resource, when it loads, replaces the inline indices; either is narrowed to
    // int32_t.
    const std::vector<int32_t> indices =
        ToInt32(LoadListResource(PointIndexListResourcePath, PointIndexListResourceFormat, indexFile) ? indexFile
                                                                                                      : PointIndexList);
    const ColorList colors =
        ColorsFor(ColorRgbListResourcePath, ColorRgbListResourceFormat, ColorRgbList, points.size());
    const StringList texts = TextsFor(TextListResourcePath, TextListResourceFormat, TextList, points.size());
    // This check comes after the resources are loaded, so a malformed matrix still refuses the
    // call after those loads.
    if (!IsMatrix4x4OrEmpty(ArrangementMatrix))
        return kInvalidArguments;
    DataPackMatrix4 m;
    const bool hasMatrix = ToMatrix4x4(ArrangementMatrix, &m);
    return Viewer(handler).AppendHighlightPolygon(colors, points, normals, indices, texts, Zoomable,
                                                  hasMatrix ? &m : nullptr);
}

int PsZelkViewerAppendHighlightPolylinesCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    std::vector<Points> polylines;
    PsPolylineList file;
    if (LoadListResource(PointListListResourcePath, PointListListResourceFormat, file))
    {
        // A bad polyline in a file leaves no polylines but does not fail the command.
        for (const auto& rows : file)
        {
            Points line;
            if (!ToPointArray(rows, &line))
            {
                polylines.clear();
                break;
            }
            polylines.push_back(std::move(line));
        }
    }
    else
    {
        // Inline polylines are strict: one row that is not three numbers fails the whole command.
        for (const auto& rows : PointListList)
        {
            Points line;
            if (!ToPointArray(rows, &line))
                return kInvalidArguments;
            polylines.push_back(std::move(line));
        }
    }
    // Sized by the polyline count, so a single colour spreads over every polyline.
    const ColorList colors =
        ColorsFor(ColorRgbListResourcePath, ColorRgbListResourceFormat, ColorRgbList, polylines.size());
    return Viewer(handler).AppendHighlightPolylines(colors, polylines, static_cast<int32_t>(Width), Zoomable,
                                                    IgnoreSection);
}

int PsZelkViewerClearHighlightNonElementsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).ClearHighlightNonElements();
}

int PsZelkViewerClearHighlightCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // Goes through the graphics interface, unlike the other highlight commands.
    return Graphics(handler).ClearHighlight();
}

// ---- model, view, section and pair-view commands ------------------------------------

int PsZelkViewerLoadModelCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // Camera is either empty, giving a null camera pointer, or sixteen numbers; any other count
    // fails before the viewer is called.
    if (!Camera.empty() && Camera.size() != 16)
        return kInvalidArguments;
    DataPackMatrix4 camera;
    const bool hasCamera = ToFlatMatrix(Camera, camera);
    return Viewer(handler).LoadModel(PvxPath, hasCamera ? &camera : nullptr, Force);
}

int PsZelkViewerAppendModelCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).AppendModel(PvxPath);
}

int PsZelkViewerCaptureViewCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // A script cannot ask for the camera back.
    return Viewer(handler).CaptureView(ImageFilePath, nullptr, static_cast<int32_t>(Width),
                                       static_cast<int32_t>(Height));
}

int PsZelkViewerSetVisibleElementsCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).SetVisibleElements(ElemIdList, Visible);
}

int PsZelkViewerDisplayOnlyAroundHighlightedCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).DisplayOnlyAroundHighlighted();
}

int PsZelkViewerZoomToHighlightedCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).ZoomToHighlighted(Magnification);
}

int PsZelkViewerZoomToModelCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).ZoomToModel(Magnification);
}

int PsZelkViewerSetViewDirectionCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    DataPackVector3 pos, dir, up;
    if (!ToPoint(ViewPos, pos) || !ToPoint(ViewDir, dir) || !ToPoint(ViewUp, up))
        return kInvalidArguments;
    return Viewer(handler).SetViewDirection(pos, dir, up);
}

int PsZelkViewerSetModelviewProjectionMatrixCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    DataPackMatrix4 modelView, projection;
    // Both matrices are required; either one with a count other than sixteen fails.
    if (!ToFlatMatrix(ModelView, modelView) || !ToFlatMatrix(Projection, projection))
        return kInvalidArguments;
    return Viewer(handler).SetModelviewProjectionMatrix(modelView, projection);
}

int PsZelkViewerSetShadingStateCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).SetShadingState(static_cast<int32_t>(ShadingState));
}

int PsZelkViewerStartSectionCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // The axis stays all zero when RotateAxis is empty; when given, it must be three numbers.
    DataPackVector3 position, normal, axis{0.0, 0.0, 0.0, true};
    if (!ToPoint(Position, position) || !ToPoint(Normal, normal))
        return kInvalidArguments;
    if (!RotateAxis.empty() && !ToPoint(RotateAxis, axis))
        return kInvalidArguments;
    return Viewer(handler).StartSection(position, normal, axis);
}

int PsZelkViewerSetSectionStateCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    // Script numbers and flags are narrowed to int32_t, and colours go through ToInt32, for the
    // viewer interface.
    return Viewer(handler).SetSectionState(
        static_cast<int32_t>(ShowManipulator), static_cast<int32_t>(ShowSectionPlane), static_cast<int32_t>(ShowCap),
        static_cast<int32_t>(ShowIntersectionLine), static_cast<int32_t>(SpecifyCapColor), ToInt32(CapColorRgb),
        ToInt32(IntersectionLineColorRgb), static_cast<int32_t>(IntersectionLineWeight));
}

int PsZelkViewerEndSectionCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).EndSection();
}

int PsZelkViewerStartPairViewCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).StartPairView(ApplicationName, PvxPath);
}

int PsZelkViewerSetPairViewStateCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).SetPairViewState(static_cast<int32_t>(Synchronize), static_cast<int32_t>(SingleView),
                                            static_cast<int32_t>(Overlapping),
                                            static_cast<int32_t>(SwapLeftAndRightLocation));
}

int PsZelkViewerEndPairViewCommand::Execute(KPCZelkViewerCommandHandler& handler) const
{
    return Viewer(handler).EndPairView();
}
