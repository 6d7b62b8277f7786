#include "engine/Handshake.h"

#include <QString>
#include <exception>

#include "platform/Services.h"
#include "port/Portvirt.h"

const char* const ReconnectText =
    "Disconnect and reconnect USB cable and verify all connections\r\n\r\nthen click <OK Button>";
const char* const ProblemCaption = "Problem occured";

namespace {

// The wake-up and the query; the model code or -1.
int Query(TPortVirt& port) {
    port.FlushInput();
    port.putcom(HandshakeWake);
    port.putcom(HandshakeWake);
    const uint8_t query[2] = {HandshakeQuery, HandshakeConfirm};
    port.WriteBytes(query, 2);
    return port.ReadByteTimed(HandshakeAnswerMs);
}

// Tells the instrument the exchange is given up, closes the link and asks the
// operator to reconnect until the link opens again. False on Cancel or stop.
bool Reconnect(TPortVirt& port, const std::function<bool()>& stopRequested) {
    port.putcom(HandshakeGiveUp1);
    port.putcom(HandshakeGiveUp2);
    const int portNumber = port.IsOpen() & ~psEscapeMode;
    port.Close();
    for (;;) {
        const int answer = plat::messageBox(QString::fromLatin1(ReconnectText), QString::fromLatin1(ProblemCaption),
                                            plat::Buttons::OkCancel, plat::Icon::Error);
        if (answer != plat::mrOk || (stopRequested && stopRequested())) {
            port.Close();
            return false;
        }
        if (port.Open(portNumber, HandshakeBaud, QString(), false, QString(), 0) > 0) return true;
        // Why the link did not open (the device path and the system's
        // reason) before the operator is asked again.
        if (!port.LinkError.isEmpty())
            plat::messageBox(port.LinkError, QString::fromLatin1(ProblemCaption), plat::Buttons::Ok,
                             plat::Icon::Error);
    }
}

} // namespace

bool RunHandshake(TPortVirt& port, int32_t& modelCode, const std::function<bool()>& stopRequested) {
    try {
        int unconfirmed = 0;
        for (;;) {
            if (stopRequested && stopRequested()) return false;
            modelCode = Query(port);
            if (modelCode == -1) {
                // The USB link closes and reopens its device here.
                port.Reset();
                modelCode = Query(port);
            }
            if (modelCode != -1) {
                port.putcom(HandshakeQuery);
                const int confirmation = port.ReadByteTimed(HandshakeConfirmMs);
                port.putcom(HandshakeQuery);
                if (confirmation == HandshakeConfirm) return true;
                // An instrument that answers but never confirms is handled
                // like a silent one after a few attempts.
                if (++unconfirmed < HandshakeMaxUnconfirmed) continue;
            }
            unconfirmed = 0;
            if (!Reconnect(port, stopRequested)) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}
