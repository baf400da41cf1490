#pragma once
// The journal at start-up: this process's session, and the offer to bring back the pages
// of sessions whose program did not end (killed, crashed, logged out, a power cut).
#include <QString>
#include <memory>

class frmmain;
class SessionJournal;

// Makes this process's session under `root` and attaches it to `w`; when orphaned
// sessions with unsaved pages exist, asks once (a message box titled "Scrivlet": how many
// pages, when last changed, what was not as it should be). Yes brings the first window
// back into `w` and starts `program` with --restore-session=NAME for each further one;
// No removes them. `adopt` names the one session to bring back without asking (the first
// process asked). With nothing to recover nothing is shown. A session that cannot be made
// gives one warning naming the folder and the reason; null is returned and the program
// goes on without a journal.
std::unique_ptr<SessionJournal> startRecovery(frmmain& w, const QString& root, const QString& adopt,
                                              const QString& program);

// SIGTERM and SIGHUP: the journal is flushed (through a pipe into the event loop, as the
// handler itself may do nothing more), then the program ends by the same signal as before.
// A logout (the session manager's commit request) flushes too.
void flushJournalOnSignals(SessionJournal* journal);
