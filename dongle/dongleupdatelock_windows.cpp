#include "dongleupdatelock.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <windows.h>

#include <sddl.h>

// A named mutex in the Global\ namespace, which every session of the machine shares. Windows
// hands an abandoned mutex to the next waiter when its owner ends, however it ends.
struct DongleUpdateLock::Held
{
    Held(HANDLE mutex, const QString &name)
        : mutex(mutex)
        , name(name)
    {
    }
    ~Held();
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    const HANDLE mutex;
    const QString name;
};

namespace {

// Everyone may wait for the mutex, release it and ask its state (SYNCHRONIZE |
// MUTANT_QUERY_STATE), whoever made it first: an elevated companion and the user's window
// must both reach it.
constexpr wchar_t everyoneMayLock[] = L"D:(A;;0x00100001;;;WD)";
constexpr DWORD lockAccess = SYNCHRONIZE | MUTANT_QUERY_STATE;

// A mutex is owned by a thread and taken again by its owner: a second holder in this process
// would be let in. This process's own holders are kept here instead.
QMutex heldGuard;
QSet<QString> &heldHere()
{
    static QSet<QString> names;
    return names;
}

QString systemError(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                                   : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    return message;
}

// ntdll's NtQueryMutant tells whether a mutex is owned without waiting for it.
struct MutantBasicInformation
{
    LONG currentCount; // 1 when free, 0 or less while owned
    BOOLEAN ownedByCaller;
    BOOLEAN abandonedState;
};
using QueryMutant = LONG(NTAPI *)(HANDLE, int, PVOID, ULONG, PULONG);

QueryMutant queryMutant()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return nullptr;
    const FARPROC address = GetProcAddress(ntdll, "NtQueryMutant");
    return reinterpret_cast<QueryMutant>(reinterpret_cast<void *>(address));
}

} // namespace

DongleUpdateLock::Held::~Held()
{
    // Released on the thread that took it: the programs take and let go of it on their main
    // thread.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    QMutexLocker locker(&heldGuard);
    heldHere().remove(name);
}

DongleUpdateLock::DongleUpdateLock() = default;

DongleUpdateLock::~DongleUpdateLock() = default;

QString DongleUpdateLock::lockNameFor(const QString &serialNumber)
{
    return QStringLiteral("Global\\") + nameOf(serialNumber);
}

bool DongleUpdateLock::tryLock(const QString &serialNumber)
{
    unlock();
    busy = false;
    error.clear();
    const QString name = lockNameFor(serialNumber);
    QMutexLocker locker(&heldGuard);
    if (heldHere().contains(name)) {
        busy = true;
        error = QStringLiteral("locked by this process");
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(everyoneMayLock, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = QStringLiteral("the mutex %1 cannot be made: %2")
                    .arg(name, systemError(GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // Opens the mutex if another process made it, asking for no more than everyone may have.
    const HANDLE mutex = CreateMutexExW(&attributes, reinterpret_cast<LPCWSTR>(name.utf16()), 0,
                                        lockAccess);
    const DWORD openError = GetLastError();
    LocalFree(descriptor);
    if (!mutex) {
        error = QStringLiteral("the mutex %1 cannot be opened: %2")
                    .arg(name, systemError(openError));
        return false;
    }
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        // Abandoned: its holder ended without letting go; the dongle is now this update's.
        heldHere().insert(name);
        locker.unlock();
        held = std::make_unique<Held>(mutex, name);
        return true;
    }
    const DWORD waitError = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) {
        busy = true;
        error = QStringLiteral("locked by another process");
    } else {
        error = QStringLiteral("the mutex %1 cannot be taken: %2")
                    .arg(name, systemError(waitError));
    }
    return false;
}

void DongleUpdateLock::unlock()
{
    held.reset();
}

bool DongleUpdateLock::isLocked() const
{
    return held != nullptr;
}

DongleUpdateLock::State DongleUpdateLock::probe(const QString &serialNumber, QString *why)
{
    const QString name = lockNameFor(serialNumber);
    QString reason;
    State found = State::Unknown;
    {
        QMutexLocker locker(&heldGuard);
        if (heldHere().contains(name)) {
            if (why)
                why->clear();
            return State::Held;
        }
    }
    const HANDLE mutex = OpenMutexW(lockAccess, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!mutex) {
        const DWORD code = GetLastError();
        // No mutex of that name: no process holds it nor waits for it.
        if (code == ERROR_FILE_NOT_FOUND)
            found = State::Free;
        else
            reason = systemError(code);
    } else {
        const QueryMutant query = queryMutant();
        MutantBasicInformation information = {};
        if (!query) {
            reason = QStringLiteral("NtQueryMutant is missing");
        } else if (query(mutex, 0, &information, sizeof information, nullptr) < 0) {
            reason = QStringLiteral("the state of the mutex %1 cannot be asked").arg(name);
        } else {
            found = information.currentCount > 0 ? State::Free : State::Held;
        }
        CloseHandle(mutex);
    }
    if (why)
        *why = reason;
    return found;
}
