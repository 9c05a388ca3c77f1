#include "methanol/report.hpp"

#include "common/channels.hpp"
#include "common/fortran_format.hpp"
#include "methanol/conventions.hpp"
#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"

#include <iostream>
#include <vector>

namespace orv::methanol {
namespace {

constexpr const char* kStreamRow = "(1X,I2,2X,F7.2,2X,F7.2,2X,E11.4,F9.1,7(2X,F7.4))";
constexpr const char* kProfileRow = "(F5.2,2X,F7.2,2X,F7.2,6(2X,F7.4))";
constexpr const char* kProfileRowMeoh = "(F5.2,2X,F7.2,2X,F7.2,6(2X,F7.4),2(2X,F7.2))";

void line(int channel, std::string_view text) { io::channels().write_line(channel, text); }

void write_formatted(int channel, std::string_view format, std::span<const fmt::Value> values) {
    for (const std::string& l : fmt::write(format, values)) line(channel, l);
}

void error_block(int channel, int error_flag) {
    if (error_flag <= 0) return;
    // The console lines are list-directed: a blank before the text.
    const std::filesystem::path file = io::channels().file_of(channel);
    std::cout << "  Feil i oppstått i under løsningen av loop-modellen\n"
              << "  Feilmelding skrevet til filen: " << (file.empty() ? std::string("standard output") : file.string())
              << "\n";
    line(channel, error_line(error_flag));
}

void stream_table(int channel, int iteration, std::span<const double> model_streams, int rows) {
    line(channel, "");
    line(channel, "");
    line(channel, "NY ITERASJON  " + fmt::edit_int(iteration, 3));
    line(channel, "Prosess");
    line(channel, "Strøm  Trykk   Temp.    Entalpi     Molstrøm  Molbrøk");
    line(channel, std::string(" nr    [bar]    [C]                 [kmol/h]  CO     ") +
                      "  CO2      H2       H2O      MeOH     CH4      Ar");
    const ColumnMajor<const double> t(model_streams, rows, 11);
    for (int r = 1; r <= rows; ++r) {
        std::vector<fmt::Value> v = {static_cast<long long>(r), t.at1(r, 1), t.at1(r, 2), t.at1(r, 3), t.at1(r, 4)};
        for (int c = 5; c <= 11; ++c) v.emplace_back(t.at1(r, c));
        write_formatted(channel, kStreamRow, v);
    }
}

void profile_table(int channel, std::span<const double> input_param, std::span<const double> reactor_profile,
                   bool meoh) {
    line(channel, "");
    line(channel, "Reaktor");
    line(channel, meoh ? "aksiell  Trykk   Temp.    Molbrøk                                       Aktivitet    Tvegg  "
                         "Tsentrum"
                       : "aksiell  Trykk   Temp.    Molbrøk                                       Aktivitet");
    line(channel, std::string("pos.[m]  [bar]    [C]     CO       CO2      H2       H2O") + "      MeOH");
    const int rows = int_slot(input_param, 6);
    if (rows > kMaxGridPoints) refuse("methanol report", "profile rows " + std::to_string(rows) + " above 121");
    const ColumnMajor<const double> p(reactor_profile, kMaxGridPoints, 12);
    for (int j = 1; j <= rows; ++j) {
        std::vector<fmt::Value> v;
        for (int c = 1; c <= (meoh ? 11 : 9); ++c) v.emplace_back(p.at1(j, c));
        write_formatted(channel, meoh ? kProfileRowMeoh : kProfileRow, v);
    }
}

} // namespace

std::string error_line(int e) {
    const std::string loop = " Feil oppstått under løsningen av loopen,";
    if (e == 11) return loop + " maksimum antall iterasjoner ";
    if (e >= 12 && e <= 20) return loop + " Broyden gir feilkode  " + fmt::edit_int(e - 10, 2);
    if (e >= 21 && e <= 26) return " Feil oppstått under beregning av reaktoren, Lsode gir feilkode " + fmt::edit_int(20 - e, 2);
    if ((e >= 31 && e <= 39) || e == 401 || e == 431) return " Ingen løsning i rutinen for mixer";
    if ((e >= 41 && e <= 49) || e == 501 || e == 541) return " Ingen løsning i rutinen for varmeveksler";
    return " Feil oppstått i metanolmodellen, feilkode " + fmt::edit_int(e, 4);
}

void OUTPUT_LOOP(int channel, int iteration, std::span<const double> input_param, std::span<const double>,
                 std::span<const double>, std::span<const double>, std::span<const double>, std::span<const double>,
                 std::span<const double> reactor_profile, std::span<const double> model_streams, int error_flag) {
    state().report_channel = channel;
    error_block(channel, error_flag);
    stream_table(channel, iteration, model_streams, 12);
    profile_table(channel, input_param, reactor_profile, false);
}

void OUTPUT_MEOH(int channel, int iteration, std::span<const double> input_param, std::span<const double>,
                 std::span<const double>, std::span<const double>, std::span<const double>, std::span<const double>,
                 std::span<const double> reactor_profile, std::span<const double> model_streams,
                 std::span<const double> model_results, int error_flag) {
    state().report_channel = channel;
    error_block(channel, error_flag);
    stream_table(channel, iteration, model_streams, 25);
    profile_table(channel, input_param, reactor_profile, true);
    const std::pair<const char*, int> results[] = {
        {"Entalpi primref [kJ/h]        ", 11}, {"Energiforbruk kompressor (kW) ", 31},
        {"Kostnad kompressor (NOK)      ", 32}, {"Energiforbruk kompressor (kW) ", 41},
        {"Kostnad kompressor (NOK)      ", 42}, {"Kjølevann temperatur [C]      ", 61},
        {"Damp fra reaktor (ton/h)      ", 62}};
    for (const auto& [label, position] : results) {
        line(channel, "");
        line(channel, std::string(label) + fmt::edit_fixed(at1(model_results, position), 7, 2));
    }
}

} // namespace orv::methanol
