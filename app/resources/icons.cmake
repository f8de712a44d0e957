# The one table of icons: every symbol name the rules and screens use, and the Lucide icon
# (third_party/icons, ISC licence) drawn for it. The SVGs are copied from the installed package
# into the application's resources as icons/<symbol>.svg at configure time.
set(TARNWICK_ICON_TABLE
    # rule symbols
    "shippingbox=package"
    "square.3.layers.3d=layers"
    "folder=folder"
    "hammer=hammer"
    "iphone=smartphone"
    "arrow.down.app=square-arrow-down"
    "eye=eye"
    "curlybraces=braces"
    "arrow.triangle.2.circlepath=refresh-cw"
    "doc.text=file-text"
    "iphone.gen3=monitor-smartphone"
    "externaldrive=hard-drive"
    "film=film"
    "archivebox=archive"
    "cylinder=database"
    "wrench.and.screwdriver=wrench"
    "cube.box=boxes"
    "cpu=cpu"
    "ipad.and.iphone=tablet-smartphone"
    "internaldrive=server"
    # screen symbols
    "house=house"
    "gearshape=settings"
    "clock.arrow.circlepath=history"
    "sun.max=sun"
    "moon=moon"
    "sparkles=sparkles"
    "minus.circle=circle-minus"
    "chevron.right=chevron-right"
    "checkmark=check"
    "ellipsis=ellipsis"
    "eye.slash=eye-off"
)
