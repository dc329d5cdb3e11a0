// What the notes page, the editor and project pages are given: rows with their second line, the
// selection, empty states, the editor's menu by the note's state, project cards, and the page's
// remembered space.
#include "notes_support.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

// Fixture adding shortcuts for the page query, the editor's menu keys and the cloud preference.
class NoteQueries : public NotesTest {
 protected:
  json::value page(json::object params = {}) { return query("notes.page", std::move(params)); }
  // Collects the keys of the editor's menu entries in the order the editor gives them, so whole
  // menus can be compared.
  std::vector<std::string> menu(const std::string& id) {
    std::vector<std::string> keys;
    const json::value editor = query("notes.note", {{"id", id}});
    for (const json::value& e : editor.at("menu").as_array()) keys.emplace_back(e.at("key").as_string());
    return keys;
  }
  // Switches the cloud on or off and marks it as chosen, then settles the session before the next
  // query reads it.
  void cloudPreference(bool on) {
    onLoop([&] { return prefs->updatePreferences(json::object{{"notesCloud", on}, {"notesCloudChosen", true}}); });
    settle();
  }
};

TEST_F(NoteQueries, RowsSelectionAndTheEmptyList) {
  // With no notes, the page returns an empty-state block and a null selection.
  json::value empty = page();
  EXPECT_EQ(empty.at("empty").at("title"), "Заметок пока нет");
  EXPECT_EQ(empty.at("selected"), nullptr);

  // The body starts with a blank line, so the row's second line is the first non-blank line,
  // trimmed.
  const std::string plain = note("", "  \n первая строка\nвторая");
  // The body starts with a block heading: the row shows its text without the "##" marker and the
  // emoji.
  const std::string blocks = note("Покупки", "## 📌 Молочное\nмолоко");
  const std::string bare = note("Пустая");
  onLoop([&] { return noteActions().setInCloud(blocks, true); });
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  NoteDraft onProject;
  onProject.projectId = project;
  // A note on a project is left off the notes page rows.
  note("На проекте", "", onProject);

  json::value p = page();
  const json::value& rows = p.at("rows");
  // Rows come newest first: bare, then blocks, then plain.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{bare, blocks, plain})) << "newest first, project notes elsewhere";
  // The plain note has an empty title, so it gets the placeholder title and the untitled flag.
  EXPECT_EQ(rows.at(2).at("title"), "Без названия");
  EXPECT_EQ(rows.at(2).at("untitled"), true);
  EXPECT_EQ(rows.at(2).at("line"), "первая строка");
  EXPECT_EQ(rows.at(1).at("line"), "Молочное");
  EXPECT_EQ(rows.at(1).at("inCloud"), true);
  EXPECT_EQ(rows.at(1).at("inCloudLabel"), "Есть и в облаке");
  // With no body, the second line is the change date word, flagged by lineIsDate.
  EXPECT_EQ(rows.at(0).at("line"), "Сегодня") << "an empty body shows when it was changed";
  EXPECT_EQ(rows.at(0).at("lineIsDate"), true);
  // Once rows exist, the empty-state block is null.
  EXPECT_TRUE(p.at("empty").is_null());

  // A requested selection that is among the rows is kept.
  EXPECT_EQ(page({{"selected", plain}}).at("selected"), json::value(plain));
  // The requested id matches no row, so the selection falls back to the first row.
  EXPECT_EQ(page({{"selected", "0190a5b2-7c3d-7e4f-8a1b-00000000dead"}}).at("selected"), json::value(bare)) << "a note not listed: the first";
  EXPECT_EQ(page().at("selected"), json::value(bare));
}

TEST_F(NoteQueries, TheEditorMenuFollowsTheNote) {
  const std::string list = note("в списке");
  const std::string inCloud = note("и в облаке");
  onLoop([&] { return noteActions().setInCloud(inCloud, true); });
  const std::string pinned = note("приколота");
  onLoop([&] { return noteActions().setInCloud(pinned, true); });
  // Placing the in-cloud note at the origin with a link to the list note gives it a "detach"
  // entry.
  onLoop([&] { return noteActions().place(pinned, 0, 0, std::optional<std::string>(list)); });
  NoteDraft cloudDraft;
  cloudDraft.space = "cloud";
  const std::string cloud = note("в облаке", "", cloudDraft);
  NoteDraft vaultDraft;
  vaultDraft.space = "vault";
  const std::string vaulted = note("в сейфе", "## блок", vaultDraft);
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  NoteDraft projectDraft;
  projectDraft.projectId = project;
  const std::string onProject = note("на проекте", "", projectDraft);
  // Vault notes are read through an open gate.
  const std::string gate = std::string(call("vault.open").at("gate").as_string());
  onLoop([&] { vault->answer(); });
  onLoop([&] {
    notes->gates().find(gate)->submit("2468", "", "", [](const VaultGate::Outcome&) {});
    vault->answer();
  });
  // Like menu(), but passes the gate, which vault notes need in order to be read.
  auto vaultMenu = [&] {
    std::vector<std::string> keys;
    const json::value editor = query("notes.note", {{"id", vaulted}, {"gate", gate}});
    for (const json::value& e : editor.at("menu").as_array()) keys.emplace_back(e.at("key").as_string());
    return keys;
  };

  using M = std::vector<std::string>;
  // The cloud entries follow the note's state: addToCloud when off the cloud, removeFromCloud when
  // on it, and moveToList in place of moveToCloud for a note in the cloud space. A vault note
  // offers noBlocks and no makeTask, and a project note keeps only three entries.
  EXPECT_EQ(menu(list), (M{"makeTask", "blocks", "addToCloud", "moveToCloud", "moveToVault", "delete"}));
  EXPECT_EQ(menu(inCloud), (M{"makeTask", "blocks", "removeFromCloud", "moveToCloud", "moveToVault", "delete"}));
  EXPECT_EQ(menu(pinned), (M{"makeTask", "blocks", "detach", "removeFromCloud", "moveToCloud", "moveToVault", "delete"}));
  EXPECT_EQ(menu(cloud), (M{"makeTask", "blocks", "moveToList", "moveToVault", "delete"}));
  EXPECT_EQ(vaultMenu(), (M{"noBlocks", "moveToList", "moveToCloud", "delete"}));
  EXPECT_EQ(menu(onProject), (M{"makeTask", "blocks", "delete"}));

  // With the cloud switched off its entries go, and the page offers no cloud space.
  cloudPreference(false);
  EXPECT_EQ(menu(list), (M{"makeTask", "blocks", "moveToVault", "delete"}));
  EXPECT_EQ(menu(inCloud), (M{"makeTask", "blocks", "removeFromCloud", "moveToVault", "delete"}));
  std::vector<std::string> spaces;
  const json::value shown = page();
  for (const json::value& s : shown.at("spaces").as_array()) spaces.emplace_back(s.at("key").as_string());
  EXPECT_EQ(spaces, (M{"list", "vault"}));

  // Read through the gate, the vault note's "##" heading becomes a block title. The updated label
  // uses the Russian locale set by the fixture.
  json::value editor = query("notes.note", {{"id", vaulted}, {"gate", gate}});
  EXPECT_EQ(editor.at("blocks").at(0).at("title"), "блок");
  EXPECT_EQ(editor.at("updated"), "Изменена 14 сент, 12:00");
}

TEST_F(NoteQueries, ProjectCardsAndTheRememberedSpace) {
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  NoteDraft draft;
  draft.projectId = project;
  // The untitled card's text joins the lines and collapses the blank line, spaces and tab into
  // single spaces.
  note("", "много\n\n   пробелов\tи строк", draft);
  note("Семена", "", draft);
  note("Чужая");
  json::value cards = query("notes.project", {{"projectId", project}}).at("cards");
  // Only this project's notes are shown, newest first, so the note "Чужая" is absent.
  EXPECT_EQ(titles(cards), (std::vector<std::string>{"Семена", "Без названия"}));
  EXPECT_EQ(cards.at(1).at("text"), "много пробелов и строк");

  // The page remembers the cloud or the list, never the vault; the last list selection too.
  EXPECT_EQ(call("notes.pageStart").at("space"), "list");
  call("notes.setSpace", {{"space", "cloud"}});
  EXPECT_EQ(call("notes.pageStart").at("space"), "cloud");
  // Choosing the vault makes the next start fall back to the list, not to the cloud chosen
  // earlier.
  call("notes.setSpace", {{"space", "vault"}});
  EXPECT_EQ(call("notes.pageStart").at("space"), "list");
  // The selected id comes back as lastNote in the page start.
  call("notes.select", {{"id", project}});
  EXPECT_EQ(call("notes.pageStart").at("lastNote"), json::value(project));
}

}  // namespace
}  // namespace vorsel
