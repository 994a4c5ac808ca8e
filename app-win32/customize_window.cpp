#include "app-win32/customize_window.h"

#include <commctrl.h>

#include <optional>
#include <stdexcept>

#include "app-win32/details_box.h"
#include "app-win32/win32_dispatcher.h"
#include "platform/application.h"
#include "platform/utf16_win32.h"

namespace win32app {
namespace {

constexpr const wchar_t* WindowClass = L"VQRCustomizeWindow";
constexpr const wchar_t* PageClass = L"VQRCustomizePage";
constexpr const wchar_t* BoxTitle = L"VQ-R Customization Tool";

// The text as single bytes (Latin-1) from UTF-16; nothing when a character has
// no single-byte form.
std::optional<std::string> Narrow(const std::wstring& text)
{
    // Characters up to 0xFF keep their value as one byte: U+00E9 becomes the byte 0xE9, while
    // U+20AC makes the whole result nothing. An empty text gives an empty string, which differs
    // from nothing.
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) > 0xFF)
            return std::nullopt;
        out += static_cast<char>(static_cast<unsigned char>(c));
    }
    return out;
}

std::wstring WindowText(HWND hwnd)
{
    // The extra character is room for the terminating null that GetWindowTextW writes and counts
    // in the size it is given. Its return value leaves the null out, so for "COM" the buffer is 4
    // long and is cut back to 3.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A message's line breaks are single carriage returns; a box breaks at CR LF.
std::wstring BoxText(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair counts as one break, since its LF is skipped here; "a\r\nb\rc" gives
            // two breaks. An LF before a CR is no pair and gives two.
            out += L"\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            // Through unsigned char first, or a byte above 0x7F would be sign-extended to a
            // character such as 0xFFE9 instead of 0x00E9.
            out += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
    }
    return out;
}

} // namespace

// What the window's logic asks of the window, carried out on its controls.
class CustomizeWindow::View : public window::View {
public:
    explicit View(CustomizeWindow& form) : form_(form) {}

    bool Checked(window::Id id) const override
    {
        return SendMessageW(form_.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void SetChecked(window::Id id, bool checked) override
    {
        SendMessageW(form_.Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Answered from itemIndex_, not from the control: OnCommand also keeps there the item that
    // typed text stands for.
    int ItemIndex(window::Id id) const override { return form_.itemIndex_[static_cast<size_t>(id)]; }
    void SetItemIndex(window::Id id, int index) override
    {
        // An index outside the row's items means no selection: with 3 items, 3 and -2 both become
        // -1, which is also what CB_SETCURSEL takes to clear the box.
        const int count = static_cast<int>(window::ControlOf(id).items.size());
        if (index < 0 || index >= count)
            index = -1;
        // A counter rather than a flag, so that such brackets may nest; OnCommand drops what
        // arrives while it is above zero.
        ++form_.codeChange_;
        SendMessageW(form_.Control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        --form_.codeChange_;
        form_.itemIndex_[static_cast<size_t>(id)] = index;
        if (window::ControlOf(id).portItems)
            form_.ShowPortHint();
    }
    // Nothing when the box holds a character beyond Latin-1, so the logic can tell that from an
    // empty box.
    std::optional<std::string> Text(window::Id id) const override { return Narrow(WindowText(form_.Control(id))); }
    void SetText(window::Id id, const std::string& text) override
    {
        ++form_.codeChange_;
        SetWindowTextW(form_.Control(id), Wide(text).c_str());
        --form_.codeChange_;
    }
    void SetEnabled(window::Id id, bool enabled) override { EnableWindow(form_.Control(id), enabled); }
    void SetVisible(window::Id id, bool visible) override
    {
        // A page's visibility means whether it has a tab. Its window isn't shown or hidden here:
        // RebuildTabs remakes the tabs and picks the active page, and ShowActivePage does the
        // rest.
        if (window::ControlOf(id).kind == window::Kind::Page) {
            form_.pageVisible_[static_cast<size_t>(window::PageOf(id))] = visible;
            form_.RebuildTabs();
        } else {
            ShowWindow(form_.Control(id), visible ? SW_SHOWNA : SW_HIDE);
        }
    }
    int ActivePage() const override { return form_.ActivePage(); }
    void SetActivePage(int page) override { form_.SetActivePage(page); }
    void SetCaption(const std::string& caption) override { SetWindowTextW(form_.hwnd_, Wide(caption).c_str()); }

    void ShowStep(const std::string& text) override
    {
        HWND label = form_.Control(window::Id::StepLabel);
        SetWindowTextW(label, Wide(text).c_str());
        UpdateWindow(label); // the operation gives the message loop no turn until it next waits
    }
    // Owned by the window, which takes no input meanwhile and is active again
    // once the box is answered (when a box without an owner closes, Windows
    // activates another program's window). Centred on the screen, as the window
    // is. The explanation of a failed open follows in a box of its own, which
    // scrolls where it is long.
    void ShowBox(operations::BoxKind kind, const std::string& text, const std::string& details) override
    {
        const UINT icon = kind == operations::BoxKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
        MessageBoxW(form_.hwnd_, BoxText(text).c_str(), BoxTitle, MB_OK | icon | MB_APPLMODAL | MB_SETFOREGROUND);
        if (!details.empty())
            ShowDetailsBox(form_.hwnd_, form_.layout_.Font(), form_.layout_.Dpi(), L"Details", BoxText(details));
    }
    void EnterBusy() override
    {
        form_.dispatcher_.setBusyWindow(form_.hwnd_);
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        platform::Application::ProcessMessages();
    }
    void LeaveBusy() override
    {
        form_.dispatcher_.setBusyWindow(nullptr);
        POINT at;
        GetCursorPos(&at);
        SetCursorPos(at.x, at.y); // the cursor of what lies under it comes back
        platform::Application::ProcessMessages();
    }
    void CloseSoon() override { PostMessageW(form_.hwnd_, WM_CLOSE, 0, 0); }

private:
    CustomizeWindow& form_;
};

// Members are built in the order the header declares them, so view_ exists when logic_ takes a
// reference to it. No window exists yet: until Create has run, the view has only null handles to
// work on.
CustomizeWindow::CustomizeWindow(Win32Dispatcher& dispatcher)
    : dispatcher_(dispatcher), view_(std::make_unique<View>(*this)),
      logic_(std::make_unique<window::FormLogic>(*view_))
{
    // The header's initializer leaves zeros, which would mean that the first item of each list is
    // chosen; -1 means none.
    itemIndex_.fill(-1);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class takes a system colour in place of a brush as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WindowClass;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&wc);
    // The page class has no background brush, because PageProc fills the background itself with
    // pageBrush_.
    WNDCLASSEXW page{};
    page.cbSize = sizeof(page);
    page.lpfnWndProc = PageProc;
    page.hInstance = instance;
    page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    page.lpszClassName = PageClass;
    RegisterClassExW(&page);
}

CustomizeWindow::~CustomizeWindow()
{
    // DestroyWindow sends WM_DESTROY before it returns, and Handle then calls FormClose, so the
    // logic must still be alive here. After a normal close hwnd_ is already null and this is
    // skipped.
    if (hwnd_)
        DestroyWindow(hwnd_);
    logic_.reset();
}

bool CustomizeWindow::Create(int showCommand)
{
    const window::Control& row = window::ControlOf(window::Id::VQCustomize);
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, WindowClass, Wide(row.caption).c_str(), WindowStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, row.place.width, row.place.height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_)
        return false;
    layout_.SetDpi(DpiOf(hwnd_));
    CreateControls();
    keys_.Attach(hwnd_, Control(window::Id::PageControl1));
    layout_.LayOut(controls_, tooltip_);
    logic_->FormCreate(window::SettingsPathInCurrentDirectory());
    CentreOnScreen();
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
    return true;
}

// Controls of a group box lie on its page, offset by the box's place, so that
// the page receives their notifications and paints their background.
HWND CustomizeWindow::MakeControl(const window::Control& row)
{
    using window::Kind;
    const window::Control* parentRow = &window::ControlOf(row.parent);
    if (parentRow->kind == Kind::GroupBox)
        parentRow = &window::ControlOf(parentRow->parent);
    HWND parent = Control(parentRow->id);
    const std::wstring caption = Wide(row.caption);
    DWORD style = WS_CHILD | (row.visible ? WS_VISIBLE : 0) | (row.tabStop ? WS_TABSTOP : 0) |
                  (row.enabled ? 0 : WS_DISABLED);
    DWORD exStyle = 0;
    const wchar_t* cls = nullptr;
    switch (row.kind) {
    case Kind::Window:
        return hwnd_;
    case Kind::PageControl:
        cls = WC_TABCONTROLW;
        style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP;
        exStyle = WS_EX_CONTROLPARENT;
        break;
    case Kind::Page:
        cls = PageClass;
        style = WS_CHILD | WS_CLIPCHILDREN;
        exStyle = WS_EX_CONTROLPARENT;
        break;
    case Kind::Button:
        cls = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_GROUP;
        break;
    case Kind::Label:
        cls = WC_STATICW;
        style = (style & ~WS_TABSTOP) | SS_LEFT | WS_GROUP;
        break;
    case Kind::DropDown:
        cls = WC_COMBOBOXW;
        style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_GROUP;
        break;
    case Kind::Edit:
        cls = WC_EDITW;
        style |= ES_AUTOHSCROLL | WS_GROUP | (row.readOnly ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case Kind::CheckBox:
        cls = WC_BUTTONW;
        style |= BS_AUTOCHECKBOX | WS_GROUP;
        break;
    case Kind::RadioButton: {
        cls = WC_BUTTONW;
        style |= BS_AUTORADIOBUTTON;
        // The first radio button of a run starts its group.
        const size_t at = static_cast<size_t>(row.id);
        if (at == 0 || window::Controls()[at - 1].kind != Kind::RadioButton)
            style |= WS_GROUP;
        break;
    }
    case Kind::GroupBox:
        cls = WC_BUTTONW;
        style = (style & ~WS_TABSTOP) | BS_GROUPBOX | WS_GROUP;
        break;
    }
    HWND w = CreateWindowExW(exStyle, cls, row.kind == Kind::DropDown ? L"" : caption.c_str(), style, 0, 0, 0, 0,
                             parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!w)
        throw std::runtime_error(std::string("couldn't create the control ") + row.name);
    SetWindowLongPtrW(w, GWLP_ID, static_cast<LONG_PTR>(row.id) + 100);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(layout_.Font()), FALSE);
    if (row.kind == Kind::Page) {
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        std::wstring text = caption;
        item.pszText = text.data();
        SendMessageW(parent, TCM_INSERTITEMW, static_cast<WPARAM>(window::PageOf(row.id)),
                     reinterpret_cast<LPARAM>(&item));
    }
    if (row.kind == Kind::DropDown) {
        for (const char* item : row.items)
            SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
        const int index = window::TypedItem(row.id, row.caption);
        itemIndex_[static_cast<size_t>(row.id)] = index;
        if (index >= 0)
            SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        else
            SetWindowTextW(w, caption.c_str());
    }
    if (row.checked)
        SendMessageW(w, BM_SETCHECK, BST_CHECKED, 0);
    // The common controls 6 edit (the manifest asks for them) draws the cue in
    // grey while the field is empty, also while it has the focus (TRUE): the
    // Serial No. field has it as soon as its page shows.
    if (row.kind == Kind::Edit && *row.cue) {
        const std::wstring cue = Wide(row.cue);
        SendMessageW(w, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue.c_str()));
    }
    // The port list's tip is set by ShowPortHint for the port chosen.
    if (((row.showHint && *row.hint) || row.portItems) && tooltip_) {
        std::wstring hint = row.portItems ? std::wstring() : Wide(row.hint);
        auto addTool = [&](HWND target) {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof(tool);
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = hwnd_;
            tool.uId = reinterpret_cast<UINT_PTR>(target);
            tool.lpszText = hint.data();
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        };
        addTool(w);
        if (row.kind == Kind::DropDown) {
            COMBOBOXINFO info{};
            info.cbSize = sizeof(info);
            if (GetComboBoxInfo(w, &info) && info.hwndItem)
                addTool(info.hwndItem);
        }
    }
    return w;
}

void CustomizeWindow::CreateControls()
{
    // Made before the controls, since MakeControl registers their tips with it. If it fails, the
    // window works on without tips.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    // A maximum width also makes the tool tip wrap and honour line breaks; without one it shows a
    // single line.
    if (tooltip_)
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, layout_.Scale(300));
    // Entered before the loop, because the rows placed directly on the window look their parent up
    // here.
    controls_[static_cast<size_t>(window::Id::VQCustomize)] = hwnd_;
    for (const window::Control& row : window::Controls())
        controls_[static_cast<size_t>(row.id)] = MakeControl(row);
    // A system brush, owned by Windows: it must not be deleted, and so the destructor leaves it
    // alone.
    pageBrush_ = GetSysColorBrush(COLOR_BTNFACE);
    SetActivePage(window::DesignActivePage); // start-up shows Communication
    ShowPortHint();
}

// ---- pages ----

void CustomizeWindow::RebuildTabs()
{
    HWND tabs = Control(window::Id::PageControl1);
    const int active = activePage_;
    // Covers the deletion and the insertions; SetActivePage below raises the count again for
    // itself.
    ++codeChange_;
    SendMessageW(tabs, TCM_DELETEALLITEMS, 0, 0);
    int at = 0;
    for (int page = 0; page < window::PageCount; ++page) {
        if (!pageVisible_[static_cast<size_t>(page)])
            continue;
        // Each tab carries its page number, since positions shift when a page is hidden: without
        // page 1, tabs 0, 1 and 2 carry pages 0, 2 and 3.
        std::wstring text = Wide(window::ControlOf(window::PageId(page)).caption);
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = text.data();
        item.lParam = page;
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(at++), reinterpret_cast<LPARAM>(&item));
    }
    --codeChange_;
    layout_.FitTabs(Control(window::Id::PageControl1));
    layout_.PlacePages(controls_);
    // A hidden active page gives way to the first visible one.
    if (active >= 0 && pageVisible_[static_cast<size_t>(active)])
        SetActivePage(active);
    else {
        // SetActivePage sets activePage_, which ends the loop at the first visible page; with none
        // visible it stays -1.
        activePage_ = -1;
        for (int page = 0; page < window::PageCount && activePage_ < 0; ++page)
            if (pageVisible_[static_cast<size_t>(page)])
                SetActivePage(page);
    }
}

int CustomizeWindow::ActivePage() const
{
    return activePage_;
}

void CustomizeWindow::SetActivePage(int page)
{
    // A page that is out of range or has no tab is ignored, and the active page stays as it was.
    if (page < 0 || page >= window::PageCount || !pageVisible_[static_cast<size_t>(page)])
        return;
    // The tab's position is the number of visible pages before this one: with page 0 hidden, page
    // 2 is at tab 1.
    int tab = 0;
    for (int p = 0; p < page; ++p)
        tab += pageVisible_[static_cast<size_t>(p)] ? 1 : 0;
    HWND tabs = Control(window::Id::PageControl1);
    ++codeChange_;
    // The arrow keys move on from the tab that has the focus, which the tab
    // control moves only along with the selection: none first, then this one.
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(tabs, TCM_SETCURFOCUS, static_cast<WPARAM>(tab), 0);
    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    --codeChange_;
    // Set after the messages above: a TCN_SELCHANGE they cause makes Handle write activePage_ too,
    // and the page asked for must be the last word.
    activePage_ = page;
    ShowActivePage();
}

// The active page shows before the others hide, so that at no moment is no
// page shown. It is raised above the others first: the page it replaces then
// hides under it, uncovering nothing, and the turn shows no flicker.
void CustomizeWindow::ShowActivePage()
{
    if (activePage_ >= 0) {
        HWND active = Control(window::PageId(activePage_));
        SetWindowPos(active, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(active, SW_SHOWNA);
    }
    // With no active page, -1 matches none of them and they are all hidden.
    for (int page = 0; page < window::PageCount; ++page)
        if (page != activePage_)
            ShowWindow(Control(window::PageId(page)), SW_HIDE);
}

// As the Linux window's items do, the tip names the device the chosen COM port
// stands for and what it is, read again each time the list drops down, so that
// an adapter plugged in since start-up shows; no port is opened for it.
void CustomizeWindow::ShowPortHint()
{
    const window::Id id = window::Id::ComboBox3;
    if (!tooltip_ || !Control(id))
        return;
    // A hint that can't be converted to UTF-16 becomes an empty text, for which no tip appears.
    std::wstring text =
        platform::Utf16FromUtf8(window::PortItemHint(itemIndex_[static_cast<size_t>(id)])).value_or(std::wstring());
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    HWND edit = GetComboBoxInfo(Control(id), &info) ? info.hwndItem : nullptr;
    for (HWND target : {Control(id), edit}) {
        if (!target)
            continue;
        // The tool tip finds a tool by hwnd and uId together, so both must be the same as when
        // MakeControl added it.
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = hwnd_;
        tool.uId = reinterpret_cast<UINT_PTR>(target);
        tool.lpszText = text.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CustomizeWindow::CentreOnScreen()
{
    RECT rect;
    GetWindowRect(hwnd_, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Measured on the primary monitor: a window 500 wide on a screen 1920 wide has its left edge
    // at 710. SWP_NOSIZE makes the two zeros for the size count for nothing.
    SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- messages ----

LRESULT CALLBACK CustomizeWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // hwnd_ is set here and not left to Create, because more messages arrive while CreateWindowExW
    // is still running and Handle passes hwnd_ on to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<CustomizeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<CustomizeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when there is no object to
    // hand them to.
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    return self->Handle(msg, wp, lp);
}

// A page hands its controls' notifications and colours to the window.
LRESULT CALLBACK CustomizeWindow::PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<CustomizeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (msg) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_SETCURSOR:
            return self->Handle(msg, wp, lp);
        case WM_ERASEBKGND: {
            RECT rect;
            GetClientRect(hwnd, &rect);
            FillRect(reinterpret_cast<HDC>(wp), &rect, self->pageBrush_);
            // Nonzero tells Windows that the background is erased.
            return 1;
        }
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CustomizeWindow::Colour(HDC dc, HWND control)
{
    for (const window::Control& row : window::Controls()) {
        if (Control(row.id) != control || row.kind == window::Kind::Window)
            continue;
        // A row marked buttonFace comes first, even on a page: its text gets a solid background in
        // the colour of the brush returned.
        if (row.buttonFace) {
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        if (window::PageOf(row.id) >= 0) {
            // The text is drawn without a background of its own, so the page's brush shows behind
            // the letters.
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(pageBrush_);
        }
        break;
    }
    // For controls outside the pages and for handles that belong to no row.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void CustomizeWindow::OnCommand(HWND from, int code)
{
    std::optional<window::Id> id;
    for (const window::Control& row : window::Controls())
        if (row.kind != window::Kind::Window && Control(row.id) == from)
            id = row.id;
    // Ignores handles that belong to no row, and changes made by the code itself.
    if (!id || codeChange_ > 0)
        return;
    const window::Control& row = window::ControlOf(*id);
    if (row.kind == window::Kind::DropDown) {
        // Dropping the list down chooses nothing, so the tip is refreshed and the logic isn't
        // told.
        if (code == CBN_DROPDOWN && row.portItems) {
            ShowPortHint();
            return;
        }
        const size_t at = static_cast<size_t>(*id);
        // At CBN_SELCHANGE the box's text is still the old one, so the item is asked for by index;
        // CB_ERR is -1 and so means none here too.
        if (code == CBN_SELCHANGE)
            itemIndex_[at] = static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0));
        else if (code == CBN_EDITCHANGE)
            itemIndex_[at] = window::TypedItem(*id, Narrow(WindowText(from)));
        else
            return;
        // Comes after itemIndex_ is updated, because the logic reads the choice back through the
        // view's ItemIndex.
        logic_->Changed(*id);
        if (row.portItems)
            ShowPortHint();
        return;
    }
    // The automatic check boxes and radio buttons have already changed their state by now, so
    // Checked gives the logic the new one.
    if (code == BN_CLICKED)
        logic_->Clicked(*id);
}

LRESULT CustomizeWindow::Handle(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        if (lp)
            OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lp);
        if (header->hwndFrom == Control(window::Id::PageControl1) && header->code == TCN_SELCHANGE) {
            TCITEMW item{};
            item.mask = TCIF_PARAM;
            const auto tab = SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0);
            int page = -1;
            if (tab >= 0 && SendMessageW(header->hwndFrom, TCM_GETITEMW, static_cast<WPARAM>(tab),
                                         reinterpret_cast<LPARAM>(&item)))
                page = static_cast<int>(item.lParam);
            // Tabs made at creation carry no page: they stand in the pages' order.
            if (page <= 0) {
                page = -1;
                for (int p = 0, seen = 0; p < window::PageCount; ++p)
                    if (pageVisible_[static_cast<size_t>(p)] && seen++ == tab)
                        page = p;
            }
            activePage_ = page;
            ShowActivePage();
            if (codeChange_ == 0)
                logic_->Changed(window::Id::PageControl1);
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (keys_.Activate(wp))
            return 0;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return Colour(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_SETCURSOR:
        if (logic_->ShowsBusy()) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        layout_.SetDpi(HIWORD(wp));
        layout_.LayOut(controls_, tooltip_);
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        // During an operation the close is noted and comes when it ends.
        if (logic_->CloseAsked())
            DestroyWindow(hwnd_);
        return 0;
    case WM_DESTROY:
        logic_->FormClose();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

} // namespace win32app
