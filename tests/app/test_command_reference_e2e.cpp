// The README's command reference against the running qf_camera over UDP port 3001: the exchanges
// each table of its "Command reference" section lists under "Exchanges checked" are read from
// README.md itself and run in their order (a guard's exchange follows the mode change that arms
// it, and the mode's inquiry in between waits until the engine's snapshot, which the guards read,
// has taken the change). A README whose rows say one thing while the camera does another fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "camera_suite.h"
#include "qf_test.h"

namespace {

constexpr uint16_t PORT = 3001;

struct exchange {
    std::string row;                 // the reference row it checks ("—": a rule of the replies)
    std::string sent;                // hex bytes
    std::vector<std::string> want;   // the replies in order, hex bytes
};

struct reference {
    std::set<std::string> rows;      // the first cell of every row of the reference tables
    std::vector<exchange> exchanges;
    std::vector<std::string> errors; // cells the reader could not take
};

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> c;
    size_t at = 1;
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) c.push_back(trim(line.substr(at, bar - at)));
    return c;
}

// The text between backticks when the whole cell is one quoted run of bytes, else "".
std::string backticked(const std::string &cell)
{
    if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`' || cell.find('`', 1) != cell.size() - 1) return {};
    return cell.substr(1, cell.size() - 2);
}

// "ACK, `90 38 EE 00`, Done": the replies in the README's words.
bool replies(const std::string &cell, std::vector<std::string> &out)
{
    if (cell == "none") return true;
    std::istringstream in(cell);
    for (std::string word; std::getline(in, word, ',');) {
        word = trim(word);
        std::string bytes = backticked(word);
        if (word == "ACK") bytes = "90 41 FF";
        else if (word == "Done") bytes = "90 51 FF";
        else if (word == "not executable") bytes = "90 61 41 FF";
        else if (word == "syntax error") bytes = "90 60 02 FF";
        if (bytes.empty()) return false;
        out.push_back(qft::to_hex(qft::hex_bytes(bytes)));
    }
    return !out.empty();
}

reference read_reference()
{
    reference ref;
    std::ifstream f(std::string(QF_SOURCE_DIR) + "/README.md");
    bool in_reference = false;
    enum { NONE, ROWS, EXCHANGES } table = NONE;
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("## ", 0) == 0) in_reference = line == "## Command reference";
        if (!in_reference) continue;
        if (line.rfind("|", 0) != 0) {
            table = NONE;
            continue;
        }
        const std::vector<std::string> c = cells(line);
        if (table == NONE) {
            table = c.size() == 4 && c[0] == "command" ? ROWS : c.size() == 3 && c[0] == "row" && c[1] == "sent" ? EXCHANGES : NONE;
            std::getline(f, line);  // the rule under the header
            continue;
        }
        if (table == ROWS && !c.empty()) ref.rows.insert(c[0]);
        if (table != EXCHANGES) continue;
        exchange e;
        if (c.size() != 3 || backticked(c[1]).empty() || !replies(c[2], e.want)) {
            ref.errors.push_back(line);
            continue;
        }
        e.row = c[0];
        e.sent = backticked(c[1]);
        ref.exchanges.push_back(std::move(e));
    }
    return ref;
}

class CommandReferenceE2E : public qft::CameraSuite {
protected:
    qft::Udp u;
};

// Every exchange reads as bytes and replies, and names a row of the reference (or a rule of the
// replies); the README holds the whole list, not a few stray rows.
TEST(CommandReference, ExchangesReadFromTheReadme)
{
    const reference ref = read_reference();
    for (const std::string &e : ref.errors) ADD_FAILURE() << "cannot read: " << e;
    EXPECT_GT(ref.rows.size(), 80u);
    EXPECT_GT(ref.exchanges.size(), 120u);
    for (const exchange &e : ref.exchanges)
        EXPECT_TRUE(e.row == "—" || ref.rows.count(e.row)) << "\"" << e.row << "\" is no row of the reference (" << e.sent << ")";
}

TEST_F(CommandReferenceE2E, EveryExchangeAnswersAsTheReadmeSays)
{
    const reference ref = read_reference();
    ASSERT_FALSE(ref.exchanges.empty());
    for (const exchange &e : ref.exchanges) {
        SCOPED_TRACE(e.row + ": " + e.sent);
        const qft::Bytes packet = qft::hex_bytes(e.sent);
        std::vector<std::string> got = qft::visca_exchange(u, PORT, packet);
        if (got != e.want && packet.size() > 1 && packet[1] == 0x09) {
            EXPECT_TRUE(qft::wait_until([&] { return (got = qft::visca_exchange(u, PORT, packet)) == e.want; }))
                << (got.empty() ? "nothing" : got[0]);
        } else {
            EXPECT_EQ(got, e.want);
        }
    }
}

}  // namespace
