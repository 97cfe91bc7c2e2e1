/*
 * Plays a parsed script against a viewer handler. CommandList::Run takes commands off the front of
 * the list, parks append commands in an AppendCommandCache ordered by priority and script
 * position, and flushes that cache before each other command and once at the end. A normal run
 * stops at the first result other than success or not-implemented. A logging run executes
 * everything, records each result and returns the first stopping result. PlayScriptRunner::Run
 * parses the text, picks the mode from the environment and writes the log line, also when an
 * exception passes through.
 */
#include "PlayScriptRunner.h"

#include "KPCZelkViewerCommandHandler.h"
#include "PsCommands.h"
#include "PsRunLog.h"

#include <memory>
#include <set>

namespace {

constexpr int kNoError = KPC_NO_ERROR;
constexpr int kNotImplemented = KPC_NOT_IMPLEMENT;

// Not-implemented counts as going on, so a viewer that lacks one operation does not end the
// script.
bool Continues(int result) { return result == kNoError || result == kNotImplemented; }

// Priority ascending, ties broken by script position; priorities 2,0,1 at positions 1,2,3 run as
// 2,3,1. Positions are unique, so no two cached commands compare equal.
struct CacheOrder
{
    bool operator()(const std::unique_ptr<PsZelkViewerAppendCommandBase>& a,
                    const std::unique_ptr<PsZelkViewerAppendCommandBase>& b) const
    {
        if (a->Priority != b->Priority)
            return a->Priority < b->Priority;
        return a->OrderInScript < b->OrderInScript;
    }
};

// The first result of a logging run that would have stopped a normal run.
struct FirstFailure
{
    bool seen = false;
    int result = kNoError;
    void Note(int r)
    {
        if (!seen && !Continues(r))
        {
            seen = true;
            result = r;
        }
    }
};

} // namespace

// Append commands waiting for the next flush, in run order; owns them.
class AppendCommandCache
{
public:
    explicit AppendCommandCache(bool logging) : m_logging(logging) {}
    AppendCommandCache(const AppendCommandCache&) = delete;
    AppendCommandCache& operator=(const AppendCommandCache&) = delete;
    virtual ~AppendCommandCache() { Clear(); }

    void Add(std::unique_ptr<PsZelkViewerAppendCommandBase> command)
    {
        m_commands.insert(std::move(command));
    }

    // Runs and empties the cache; the result is that of the last command run.
    int Flush(KPCZelkViewerCommandHandler& handler, std::vector<std::string>& records, FirstFailure& failure)
    {
        if (m_commands.empty())
            return kNoError;
        int result = kNoError;
        // In logging mode every cached command runs, whatever it returns, and no
        // Start/EndAppendHighlight bracket is opened.
        if (m_logging)
        {
            for (const auto& command : m_commands)
            {
                result = command->Execute(handler);
                failure.Note(result);
                AppendCommandRunRecord(result, command.get(), records);
            }
        }
        else
        {
            KPCZelkViewerCommandInterface& viewer = handler;
            // A normal flush wraps the batch in one Start/EndAppendHighlight pair; the closing
            // call is also reached when a stopping result breaks the loop.
            viewer.StartAppendHighlight();
            try
            {
                for (const auto& command : m_commands)
                {
                    result = command->Execute(handler);
                    if (!Continues(result))
                        break;
                }
            }
            catch (...)
            {
                // The viewer must not be left inside an append.
                try
                {
                    viewer.EndAppendHighlight();
                }
                catch (...)
                {
                }
                throw;
            }
            viewer.EndAppendHighlight();
        }
        Clear();
        return result;
    }

    void Clear() { m_commands.clear(); }

private:
    const bool m_logging;
    std::set<std::unique_ptr<PsZelkViewerAppendCommandBase>, CacheOrder> m_commands;
};

int CommandList::Run(KPCZelkViewerCommandHandler& handler, bool logging)
{
    std::vector<std::string>& records = RunRecords.Records;
    if (logging)
        records.reserve(Commands.size());
    AppendCommandCache cache(logging);
    FirstFailure failure;
    int order = 0;
    while (!Commands.empty())
    {
        // Owning the command before popping it means a skipped, executed or abandoned command is
        // deleted; commands still listed after an early return are left to the list's destructor.
        std::unique_ptr<PsZelkViewerCommandBase> command(Commands.front());
        Commands.pop_front();
        // Counted before the Executable check, so positions follow the script, disabled commands
        // included.
        ++order;
        if (!command->Executable)
            continue;
        // Must be set before Add, because the cache's ordering reads it.
        command->OrderInScript = order;
        if (auto* append = dynamic_cast<PsZelkViewerAppendCommandBase*>(command.get()))
        {
            // Released first so that the command has only one owner, the cache.
            command.release();
            cache.Add(std::unique_ptr<PsZelkViewerAppendCommandBase>(append));
            continue;
        }
        if (logging)
        {
            // Pending appends run before this command; in this mode nothing leaves the loop early.
            cache.Flush(handler, records, failure);
            const int result = command->Execute(handler);
            failure.Note(result);
            AppendCommandRunRecord(result, command.get(), records);
            continue;
        }
        const int flushed = cache.Flush(handler, records, failure);
        if (!Continues(flushed))
            return flushed;
        const int result = command->Execute(handler);
        if (!Continues(result))
            return result;
    }
    // On a run with no stopping result this flush's result is returned. With no appends pending
    // that is kNoError, so the not-implemented result of a trailing non-append command is not
    // passed on.
    const int last = cache.Flush(handler, records, failure);
    return failure.seen ? failure.result : last;
}

int PlayScriptRunner::Run(const std::string& script, KPCZelkViewerCommandHandler& handler)
{
    std::string inputFile;
    if (GetEnvString("PLAYSCRIPT_INPUT_SCRIPT", inputFile))
        AppendLineToFile(inputFile, script);

    CommandList document;
    {
        Json::CJsonToStructDeserializer<CommandList> reader;
        reader.Deserialize(script, &document);
    }
    // Versions above 100 are refused before any command runs and before the log mode is read.
    if (document.Version > 100)
        return KPC_INVALID_PRECONDITIONS;

    // Read once: the mode and the log's destination always agree.
    std::string logFile;
    const bool logging = GetEnvString("PLAYSCRIPT_LOG_FILE", logFile);
    int result = kNoError;
    try
    {
        result = document.Run(handler, logging);
    }
    catch (...)
    {
        // The records gathered up to the exception still reach the log before it is rethrown.
        if (logging)
            AppendLineToFile(logFile, RunLogLine(document.RunRecords.Records));
        throw;
    }
    if (logging)
        AppendLineToFile(logFile, RunLogLine(document.RunRecords.Records));
    return result;
}
