/*
 * Builds the fixed data the radio serves: three stations with their mounts, playlists and
 * billboard entries, five blog posts and 24 chart songs. build puts it all together once, and
 * catalogue() hands out that same constant object on every call. ArtStore derives picture keys
 * from these entries and Broadcast takes its mounts and rotation from them, so both names and
 * order matter.
 */
#include "catalogue.h"

#include <cstdio>

namespace radio {

namespace {

// Sound expressions avoid commas so they need no escaping inside the lavfi graph.
Mount mp3Mount(std::string path, int kbps, int channels, std::string source, std::string description)
{
    // Fixes the format, encoder and content type shared by the MP3 mounts. The last field stays
    // empty; the looped AAC mounts name their fixture there.
    return Mount {std::move(path), "mp3", "libmp3lame", "audio/mpeg", kbps, channels, std::move(source), std::move(description), {}};
}

Catalogue build()
{
    Catalogue c;

    Station zura;
    zura.slug = "zuravevidez";
    zura.name = "Zuravevidez Hits";
    zura.id = 3;
    zura.genre = "Pop";
    zura.hue = 12;
    zura.mount = mp3Mount("/zuravevidez.mp3", 128, 2, "sine=frequency=440:beep_factor=2:sample_rate=44100",
                          "440 Hz tone with a short 880 Hz beep every second (MP3 128 kbit/s)");
    // Each of the three stations takes a different VipField value. Only Present comes with a
    // vipMount; for the other two Broadcast reports null.
    zura.vipField = VipField::Present;
    zura.vipMount = mp3Mount("/zuravevidez-vip.mp3", 192, 2, "aevalsrc=0.25*sin(2*PI*880*t)+0.15*sin(2*PI*1320*t):s=44100",
                             "880 Hz with a 1320 Hz fifth, steady (MP3 192 kbit/s)");
    // Order counts: the first song is on air at the start, and the second closes the history made
    // up at construction. The flag is hasCover, and ArtStore draws a cover only where it is set.
    zura.playlist = {
        {"Nova Reyes", "Glass Horizon", true},
        {"Émilie Brûlé", "Café Noël", true},
        // The artist's own name holds " - ": the player splits at the first one.
        {"Mika - Lou", "Autumn Rain", true},
        {"The Lanterns", "Paper Moons", false},
        {"Zoë Ångström", "Ærlig talt", true},
        {"Orbit Kids", "It's a Long Way Home", false},
    };
    // An entry holds a path, a start, an optional end and its pictures. Across the stations the
    // times come with and without a time of day, a zone or a fraction of a second, so a reader has
    // to accept all these forms. Picture names must appear in ArtStore's promo table to be found.
    zura.billboard = {
        {"/news", "2024-01-01T00:00:00", "2099-12-31T23:59:59+01:00", {{"", "summer-stage.jpg"}}, false},
        // Closed: its window ended long ago.
        {"/news/2", "2020-01-01T00:00:00", "2021-01-01T00:00:00", {{"", "old-promo.jpg"}}, false},
        {"/main/post/2", "2024-06-01 12:00:00", std::nullopt,
         {{"first", "tour-1.jpg"}, {"second", "tour-2.jpg"}, {"third", "tour-3.jpg"}}, true},
        // Not yet open.
        {"/news", "2098-01-01T00:00:00", std::nullopt, {{"", "coming-soon.jpg"}}, false},
        {"/main/post/1", "2025-01-01T00:00:00Z", "2099-01-01", {{"", "vip-lounge.jpg"}}, false},
    };
    c.stations.push_back(zura);

    Station nord;
    nord.slug = "nordlicht";
    nord.name = "Café Nordlicht";
    nord.id = 1;
    nord.genre = "Lounge";
    nord.hue = 200;
    // The swell factor 0.6+0.4*sin moves between 0.2 and 1.0, and its 0.5 Hz gives the two-second
    // cycle.
    nord.mount = Mount {"/nordlicht.aac", "adts", "aac", "audio/aacp", 96, 2,
                        "aevalsrc=0.4*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.5*t)):s=44100",
                        "330 Hz tone swelling and fading every two seconds (AAC-LC 96 kbit/s, ADTS)", {}};
    nord.vipField = VipField::Empty;
    // High-efficiency AAC, as stations serve it at low bitrates: a half-rate core with the
    // upper band rebuilt (SBR), and in v2 the stereo image too (PS). Looped fixtures, the
    // service cannot encode it (fixtures/make-fixtures.sh).
    nord.otherMounts = {
        Mount {"/nordlicht-he.aac", "adts", "copy", "audio/aacp", 48, 2, "",
               "330 Hz swell with a 12.5 kHz shimmer, an 8 s loop (HE-AAC 48 kbit/s, ADTS)", "nordlicht-he.aac"},
        Mount {"/nordlicht-hev2.aac", "adts", "copy", "audio/aacp", 32, 2, "",
               "330 Hz swell with a 12.5 kHz shimmer, an 8 s loop (HE-AACv2 32 kbit/s, ADTS)", "nordlicht-hev2.aac"},
    };
    nord.playlist = {
        {"Łukasz Żuławski", "Świt nad Wisłą", true},
        {"Søren Kjær", "Nordlys", true},
        {"Hana Takeda", "夜の海 (Night Sea)", true},
        {"Quiet Harbour", "Fog & Tea", false},
        {"Ilse Müller", "Grüße aus Köln", false},
    };
    nord.billboard = {
        {"/news", "2024-03-01", std::nullopt, {{"", "nordlicht-evenings.jpg"}}, false},
        {"/main/post/3", "2024-02-01T08:00:00.250", "2099-06-30T00:00:00Z",
         {{"a", "aurora-1.jpg"}, {"b", "aurora-2.jpg"}}, true},
    };
    c.stations.push_back(nord);

    Station talk;
    talk.slug = "talkloop";
    talk.name = "Talk Loop";
    talk.id = 7;
    talk.genre = "Talk";
    talk.hue = 130;
    // The last factor switches the tone: floor(t-floor(t)+0.8) is 0 during the first 0.2 s of each
    // second and 1 after it. At 3.1 s the factor is 1-0 = 1, at 3.5 s it is 1-1 = 0.
    talk.mount = mp3Mount("/talkloop.mp3", 64, 1, "aevalsrc=0.4*sin(2*PI*1000*t)*(1-floor(t-floor(t)+0.8)):s=44100",
                          "1000 Hz pip of 0.2 s every second, mono (MP3 64 kbit/s)");
    talk.vipField = VipField::Absent;
    // Programme items: their stream titles carry no artist separator.
    talk.playlist = {
        {"", "Morning Headlines", false},
        {"", "Weather and Traffic at Eight", false},
        {"", "Interview: The Lighthouse Keeper", false},
        {"", "Station Identification", false},
    };
    talk.billboard = {}; // present but empty
    c.stations.push_back(talk);

    // ArtStore numbers the posts from 1 in this order, so moving one renames its picture. The last
    // flag adds a PNG: only the second post has it set, which gives post-2.png beside post-2.jpg.
    c.posts = {
        {"Summer Stage: five nights by the sea", "Mara Ilić", "The open-air stage returns with five nights of live sets.", 1, false},
        {"On tour: Zuravevidez Hits & friends", "Jonas Weber", "Three cities, one bus, and far too many cables.", 3, true},
        {"Aurora sessions at Café Nordlicht", "Søren Kjær", "Quiet music for long northern evenings.", 6, false},
        {"Behind the desk: a day with the Talk Loop team", "Priya Nair", "How a morning show comes together.", 9, false},
        {"Listener mail: «Play it again»", "Émilie Brûlé", "Your requests, our answers.", 14, false},
    };

    // The first two fields may hold tags and entities, the last two carry the same words as plain
    // text. Nothing here converts one into the other, so a change to a row has to be made in both.
    struct Row {
        const char *artistHtml;
        const char *titleHtml;
        const char *artist;
        const char *title;
    };
    static const Row kRows[] = {
        {"<b>Nova</b> Reyes", "Glass Horizon", "Nova Reyes", "Glass Horizon"},
        {"Émilie Brûlé", "Café Noël", "Émilie Brûlé", "Café Noël"},
        {"Orbit Kids", "Don&#39;t Look Back", "Orbit Kids", "Don't Look Back"},
        {"Salt &amp; Pepper Trio", "Seasoning", "Salt & Pepper Trio", "Seasoning"},
        {"Mika - Lou", "Autumn Rain", "Mika - Lou", "Autumn Rain"},
        {"The Lanterns", "Paper Moons <i>(Radio Edit)</i>", "The Lanterns", "Paper Moons (Radio Edit)"},
        {"Zoë Ångström", "Ærlig talt", "Zoë Ångström", "Ærlig talt"},
        {"Hana Takeda", "夜の海", "Hana Takeda", "夜の海"},
        {"Ilse M&uuml;ller", "Caf&eacute; Solstice", "Ilse Müller", "Café Solstice"},
        {"Quiet Harbour", "Fog &amp; Tea", "Quiet Harbour", "Fog & Tea"},
        {"Łukasz Żuławski", "Świt nad Wisłą", "Łukasz Żuławski", "Świt nad Wisłą"},
        {"Søren Kjær", "Nordlys", "Søren Kjær", "Nordlys"},
        {"Copper <em>&amp;</em> Clay", "Kiln", "Copper & Clay", "Kiln"},
        {"Rosie O&#39;Hara", "Signal Lost", "Rosie O'Hara", "Signal Lost"},
        {"Ana Lucía", "Mañana Azul", "Ana Lucía", "Mañana Azul"},
        {"North Pier", "Tidewater", "North Pier", "Tidewater"},
        {"Kai &lt;3 Lumi", "Two Hearts", "Kai <3 Lumi", "Two Hearts"},
        {"Dmitri Volkov", "Белые ночи", "Dmitri Volkov", "Белые ночи"},
        {"Paper Planes", "Fly &quot;High&quot;", "Paper Planes", "Fly \"High\""},
        {"The Lanterns", "Lantern Light", "The Lanterns", "Lantern Light"},
        {"Orbit Kids", "It&#39;s a Long Way Home", "Orbit Kids", "It's a Long Way Home"},
        {"Nova Reyes", "Satellite", "Nova Reyes", "Satellite"},
        {"Velvet Static", "Feedback Loop", "Velvet Static", "Feedback Loop"},
        {"North Pier", "Low Tide", "North Pier", "Low Tide"},
    };
    int n = 0;
    for (const Row &row : kRows) {
        // The place is the row's position, so inserting a row shifts the places, picture names and
        // depths of all rows below it.
        ++n;
        char img[32];
        // Padded to two digits: place 3 gives chart-03.jpg.
        std::snprintf(img, sizeof img, "chart-%02d.jpg", n);
        // Songs sit at three depths, also among the first twenty: places 7 to 9 in a section,
        // 10 and 11 one group deeper, 21 and on in a section of their own.
        const int depth = n >= 10 && n <= 11 ? 2 : (n >= 7 && n <= 9) || n > 20 ? 1 : 0;
        ChartSong song {n, std::to_string(n), row.artistHtml, row.titleHtml, img, row.artist, row.title, depth};
        // One song without a position and one without a picture name.
        song.hasNum = n != 13;
        // Song 16 keeps the name chart-16.jpg, but ArtStore registers no picture for it, so get
        // returns null for that key.
        song.hasImg = n != 16;
        c.chart.push_back(song);
    }
    return c;
}

} // namespace

// The static is built on the first call, once even when several threads arrive together, and lives
// until the program exits. Pointers and references taken from it by Broadcast and ArtStore
// therefore stay valid while the program runs.
const Catalogue &catalogue()
{
    static const Catalogue c = build();
    return c;
}

} // namespace radio
